// The Live2D module against stand-ins of the core library built by the project (one with
// every entry point, one lacking two), put where a test wants them under the library's own
// name: what is loaded from where, what is looked up in which order, what is logged, what
// the start leaves set up and what its end takes away.
#include "mxlib/live2d/live2d_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/file/archive.h"
#include "mxlib/file/code_page.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/live2d/cubism_json.h"
#include "platform/headless.h"
#include "platform/services.h"
#include "support/archive_codec_writer.h"
#include "support/archive_writer.h"
#include "support/forwarding_files.h"
#include "support/layer_folder.h"
#include "support/process.h"
#include "support/refusing_locks.h"
#include "support/temp_folder.h"

namespace {

using namespace MxLib;

#if defined(_WIN32)
constexpr char kStandInSuffix[] = ".dll";
#else
constexpr char kStandInSuffix[] = ".so";
#endif

// The native loader, recording what it is asked, with system folders of the test's choosing.
class CoreLoadRecorder final : public Platform::DynamicLibraryService {
public:
    explicit CoreLoadRecorder(Platform::DynamicLibraryService& native) : native_(native) {}
    Library Load(std::string_view path) override {
        loads.emplace_back(path);
        return native_.Load(path);
    }
    void* Symbol(Library library, const char* name) override {
        names.emplace_back(name);
        return native_.Symbol(library, name);
    }
    void Unload(Library library) override {
        ++unloads;
        native_.Unload(library);
    }
    std::vector<std::string> SystemFolders() override { return systemFolders; }
    std::vector<std::string> systemFolders;
    std::vector<std::string> loads;
    std::vector<std::string> names;
    int unloads = 0;

private:
    Platform::DynamicLibraryService& native_;
};

// The native files with the program's folder moved.
class MovedProgramFolderFiles final : public TestSupport::ForwardingFiles {
public:
    MovedProgramFolderFiles(Platform::FileSystemService& inner, std::string folder)
        : ForwardingFiles(inner), folder_(std::move(folder)) {}
    std::string ExecutableDirectory() override { return folder_; }

private:
    std::string folder_;
};

// A framework object whose destructor counts.
class CountedLive2DModel : public D_CubismObject {
public:
    explicit CountedLive2DModel(int* deaths) : deaths_(deaths) {}
    ~CountedLive2DModel() override { ++*deaths_; }

private:
    int* deaths_;
};

int OccurrencesIn(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Lines as the log file holds them (each line end written as CR LF).
const std::string kLoaded = "Live2DCubismCore.dll の読み込みに成功しました\r\n";
const std::string kLoadFailed = "Live2DCubismCore.dll の読み込みに失敗しました\r\n";
const std::string kMocVersionMissing = "Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした\r\n";
const std::string kUpdateMissing = "Error : Live2D API _csmUpdateModel@4\t\t\t\t\tを取得できませんでした\r\n";

// The 36 plain names in their order, written out here apart from the module's table.
const std::vector<std::string> kEntryNames = {"csmGetVersion",
                                              "csmGetLatestMocVersion",
                                              "csmGetMocVersion",
                                              "csmGetLogFunction",
                                              "csmSetLogFunction",
                                              "csmReviveMocInPlace",
                                              "csmGetSizeofModel",
                                              "csmInitializeModelInPlace",
                                              "csmUpdateModel",
                                              "csmReadCanvasInfo",
                                              "csmGetParameterCount",
                                              "csmGetParameterIds",
                                              "csmGetParameterMinimumValues",
                                              "csmGetParameterMaximumValues",
                                              "csmGetParameterDefaultValues",
                                              "csmGetParameterValues",
                                              "csmGetPartCount",
                                              "csmGetPartIds",
                                              "csmGetPartOpacities",
                                              "csmGetPartParentPartIndices",
                                              "csmGetDrawableCount",
                                              "csmGetDrawableIds",
                                              "csmGetDrawableConstantFlags",
                                              "csmGetDrawableDynamicFlags",
                                              "csmGetDrawableTextureIndices",
                                              "csmGetDrawableDrawOrders",
                                              "csmGetDrawableRenderOrders",
                                              "csmGetDrawableOpacities",
                                              "csmGetDrawableMaskCounts",
                                              "csmGetDrawableMasks",
                                              "csmGetDrawableVertexCounts",
                                              "csmGetDrawableVertexPositions",
                                              "csmGetDrawableVertexUvs",
                                              "csmGetDrawableIndexCounts",
                                              "csmGetDrawableIndices",
                                              "csmResetDrawableDynamicFlags"};

class Live2DModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("live2d_test_"));
        saved_ = Platform::Installed();
        apiType_ = GraphicsApiType;
        program_ = folder_.Root() + "/program";
        ASSERT_TRUE(Platform::Files().CreateDirectory(program_));
        files_ = std::make_unique<MovedProgramFolderFiles>(*saved_.files, program_);
        libraries_ = std::make_unique<CoreLoadRecorder>(*saved_.libraries);
        for (const char* name : {"/system", "/windows"}) {
            systemFolders_.push_back(folder_.Root() + name);
            ASSERT_TRUE(Platform::Files().CreateDirectory(systemFolders_.back()));
        }
        libraries_->systemFolders = systemFolders_;
        Platform::Services services = saved_;
        services.files = files_.get();
        services.libraries = libraries_.get();
        Platform::Install(services);
    }
    void TearDown() override {
        // The library is unloaded before its folder goes (Windows keeps a loaded file).
        Live2D_ModuleTerminate();
        std::memset(Live2DStateGet().corePath, 0, sizeof Live2DStateGet().corePath);
        GraphicsApiType = apiType_;
        folder_.Leave();
        Platform::Install(saved_);
    }
    // A stand-in ("full" or "partial") put into `folder` under the library's name.
    void PutStandIn(const std::string& variant, const std::string& folder) {
        const std::string image = TestSupport::ReadWholeFile(saved_.files->ExecutableDirectory() +
                                                             "/live2d_core_standin_" + variant + kStandInSuffix);
        ASSERT_FALSE(image.empty()) << "the stand-ins are built beside the test program";
        ASSERT_TRUE(TestSupport::WriteWholeFile(folder + "/" + kLive2DCoreLibraryName, image));
    }
    std::string DefaultPath() const { return program_ + "/" + kLive2DCoreLibraryName; }
    // The default name in the program's folder, then in each system folder.
    std::vector<std::string> SearchedPaths() const {
        std::vector<std::string> paths{DefaultPath()};
        for (const std::string& folder : systemFolders_) paths.push_back(folder + "/" + kLive2DCoreLibraryName);
        return paths;
    }
    std::string Log() const {
        const std::string log = folder_.ReadLog();
        return log == "<missing>" ? std::string() : log;
    }
    static bool TypeSetUp() { return g_HandleManageArray[kHandleTypeLive2DModel].initialised != 0; }
    static bool AllEntriesSet() {
        for (void* entry : Live2DStateGet().core.entries)
            if (!entry) return false;
        return true;
    }
    static bool NoEntrySet() {
        for (void* entry : Live2DStateGet().core.entries)
            if (entry) return false;
        return true;
    }
    // The module's start under the given back end, which is put back afterwards.
    static int StartUnder(int apiType) {
        const int was = GraphicsApiType;
        GraphicsApiType = apiType;
        const int result = Live2D_ModuleInit();
        GraphicsApiType = was;
        return result;
    }

    Platform::HeadlessPlatform headless_;
    Platform::HeadlessPlatform::Scope scope_{headless_};
    TestSupport::LayerFolder folder_;
    Platform::Services saved_;
    std::unique_ptr<MovedProgramFolderFiles> files_;
    std::unique_ptr<CoreLoadRecorder> libraries_;
    std::string program_;
    std::vector<std::string> systemFolders_;
    int apiType_ = 0;
};

TEST_F(Live2DModuleTest, MissingLibraryUndoesTheStartQuietly) {
    EXPECT_EQ(StartUnder(kGraphicsApiD3D11), -1);
    EXPECT_EQ(libraries_->loads, SearchedPaths());
    EXPECT_EQ(OccurrencesIn(Log(), "Live2D"), 0) << Log();
    EXPECT_FALSE(TypeSetUp());
    const LIVE2D_STATE& s = Live2DStateGet();
    EXPECT_EQ(s.initialised, 0);
    EXPECT_EQ(s.idTable, nullptr);
    EXPECT_EQ(s.coreModule, nullptr);
    EXPECT_EQ(CubismJsonSingletons().errorValue, nullptr);
    EXPECT_EQ(Live2D_ModuleTerminate(), 0);
    EXPECT_EQ(Live2D_ModuleTerminate(), 0);
    EXPECT_EQ(Live2D_ModelDeleteAll(), 0);
}

// Under each back end the core is loaded and all 36 entry points looked up in order; only
// the hardware back ends keep the start, with their shader archive open until the end.
TEST_F(Live2DModuleTest, FullLibraryLoadsUnderEachBackEnd) {
    PutStandIn("full", program_);
    const struct {
        int apiType;
        int result;
    } cases[] = {{kGraphicsApiD3D11, 0}, {kGraphicsApiD3D9, 0}, {kGraphicsApiSoftware, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apiType);
        libraries_->loads.clear();
        libraries_->names.clear();
        libraries_->unloads = 0;
        const size_t logBefore = Log().size();
        ASSERT_EQ(StartUnder(c.apiType), c.result);
        const std::string log = Log().substr(logBefore);
        EXPECT_EQ(OccurrencesIn(log, kLoaded), 1) << log;
        EXPECT_EQ(OccurrencesIn(log, "Error"), 0) << log;
        EXPECT_EQ(libraries_->loads, std::vector<std::string>{DefaultPath()});
        EXPECT_EQ(libraries_->names, kEntryNames);
        const LIVE2D_STATE& s = Live2DStateGet();
        if (c.result == 0) {
            EXPECT_EQ(s.initialised, 1);
            EXPECT_EQ(s.direct3D11, c.apiType == kGraphicsApiD3D11 ? 1 : 0);
            EXPECT_TRUE(AllEntriesSet());
            EXPECT_TRUE(TypeSetUp());
            EXPECT_NE(s.idTable, nullptr);
            EXPECT_NE(CubismJsonSingletons().nullValue, nullptr);
            ASSERT_NE(s.shaderArchiveImage, nullptr);
            EXPECT_EQ(ArchiveImageGet(const_cast<MXA_ARCHIVE*>(&s.shaderArchive)), s.shaderArchiveImage);
            MXA_ENTRY_REF ref;
            EXPECT_FALSE(ArchiveFileEntryFind(const_cast<MXA_ARCHIVE*>(&s.shaderArchive), "Live2D.vso", &ref))
                << "the archive holds no file";
            // A second start changes nothing.
            EXPECT_EQ(StartUnder(c.apiType), 0);
            EXPECT_EQ(libraries_->loads.size(), 1u);
            EXPECT_EQ(libraries_->names.size(), 36u);
            EXPECT_EQ(OccurrencesIn(Log().substr(logBefore), kLoaded), 1);
            EXPECT_EQ(libraries_->unloads, 0);
            EXPECT_EQ(Live2D_ModuleTerminate(), 0);
        }
        EXPECT_EQ(libraries_->unloads, 1);
        EXPECT_EQ(s.initialised, 0);
        EXPECT_EQ(s.coreModule, nullptr);
        EXPECT_TRUE(NoEntrySet());
        EXPECT_FALSE(TypeSetUp());
        EXPECT_EQ(s.shaderArchiveImage, nullptr);
        EXPECT_EQ(s.idTable, nullptr);
        EXPECT_EQ(CubismJsonSingletons().nullValue, nullptr);
    }
}

// A name table that cannot be made (its lock refused) does not keep the core from loading.
TEST_F(Live2DModuleTest, ANameTableThatCannotBeMadeLeavesTheCoreToLoad) {
    PutStandIn("full", program_);
    {
        TestSupport::LocksRefused refused;
        StartUnder(kGraphicsApiD3D11);
        EXPECT_GT(refused.Refused(), 0);
    }
    EXPECT_EQ(Live2DStateGet().idTable, nullptr);
    // The core was loaded and its entry points looked up (the log, which takes a lock too,
    // writes nothing meanwhile).
    EXPECT_EQ(libraries_->loads, std::vector<std::string>{DefaultPath()});
    EXPECT_EQ(libraries_->names, kEntryNames);
    Live2D_ModuleTerminate();
    EXPECT_EQ(Live2DStateGet().coreModule, nullptr);
}

// Every name is looked up before any is tested; the first missing one in the order is the
// one logged, and the library goes again.
TEST_F(Live2DModuleTest, FirstMissingEntryPointIsLoggedAndTheLibraryUnloaded) {
    PutStandIn("partial", program_);
    EXPECT_EQ(StartUnder(kGraphicsApiD3D11), -1);
    const std::string log = Log();
    EXPECT_EQ(OccurrencesIn(log, kLoaded), 1) << log;
    EXPECT_EQ(OccurrencesIn(log, kMocVersionMissing), 1) << log;
    EXPECT_EQ(OccurrencesIn(log, kUpdateMissing), 0) << log;
    EXPECT_EQ(OccurrencesIn(log, "Error"), 1) << log;
    EXPECT_EQ(libraries_->names, kEntryNames);
    EXPECT_EQ(libraries_->unloads, 1);
    EXPECT_EQ(Live2DStateGet().coreModule, nullptr);
    EXPECT_FALSE(TypeSetUp());
    // Straight from the loader: the library stays loaded until the end unloads it.
    libraries_->unloads = 0;
    EXPECT_EQ(CubismCoreLoad(), -1);
    EXPECT_NE(Live2DStateGet().coreModule, nullptr);
    EXPECT_EQ(libraries_->unloads, 0);
    EXPECT_EQ(CubismCoreUnload(), 0);
    EXPECT_EQ(libraries_->unloads, 1);
    for (int i = 0; i < kCubismCoreEntryCount; ++i) EXPECT_EQ(CubismCoreEntryName(i), kEntryNames[size_t(i)]);
    EXPECT_EQ(CubismCoreEntryName(kCubismCoreEntryCount), nullptr);
}

// The default name is looked for beside the program, then in the system's own library
// folders, which only the system's administrator writes; the first found is loaded.
TEST_F(Live2DModuleTest, CoreIsLookedForBesideTheProgramThenInTheSystemFolders) {
    EXPECT_EQ(CubismCoreSearchFolders(), (std::vector<std::string>{program_, systemFolders_[0], systemFolders_[1]}));
    const struct {
        const char* name;
        std::vector<int> placed;  // -1 the program's folder, else a system folder
        size_t tried;             // the paths tried, in the searched order
    } cases[] = {
        {"second system folder", {1}, 3},
        {"first system folder", {0, 1}, 2},
        {"program folder first", {-1, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& folder : {program_, systemFolders_[0], systemFolders_[1]})
            Platform::Files().RemoveFile(folder + "/" + kLive2DCoreLibraryName);
        for (const int at : c.placed) PutStandIn("full", at < 0 ? program_ : systemFolders_[size_t(at)]);
        libraries_->loads.clear();
        const size_t logBefore = Log().size();
        ASSERT_EQ(StartUnder(kGraphicsApiD3D11), 0);
        const std::vector<std::string> all = SearchedPaths();
        EXPECT_EQ(libraries_->loads, std::vector<std::string>(all.begin(), all.begin() + std::ptrdiff_t(c.tried)));
        EXPECT_EQ(OccurrencesIn(Log().substr(logBefore), kLoaded), 1) << Log();
        EXPECT_TRUE(AllEntriesSet());
        EXPECT_EQ(Live2D_ModuleTerminate(), 0);
    }
}

// A library planted in the current folder (or, on Windows, on the search path) is never
// loaded: the default name is looked for in the program's folder and the system folders only.
TEST_F(Live2DModuleTest, LibraryOutsideTheSearchedFoldersIsNotLoaded) {
    PutStandIn("full", folder_.Root());
    const std::string onPath = folder_.Root() + "/on_path";
    ASSERT_TRUE(Platform::Files().CreateDirectory(onPath));
    PutStandIn("full", onPath);
#if defined(_WIN32)
    const char* oldPath = std::getenv("PATH");
    const std::string keptPath = oldPath ? oldPath : "";
    ASSERT_EQ(_putenv_s("PATH", (onPath + ";" + keptPath).c_str()), 0);
#else
    TestSupport::ScopedEnvironment path("LD_LIBRARY_PATH", onPath.c_str());
#endif
    const int result = StartUnder(kGraphicsApiD3D11);
#if defined(_WIN32)
    _putenv_s("PATH", keptPath.c_str());
#endif
    EXPECT_EQ(result, -1);
    EXPECT_EQ(libraries_->loads, SearchedPaths());
    EXPECT_EQ(OccurrencesIn(Log(), "Live2D"), 0) << Log();
    // With the program's folder unknown only the system folders are searched.
    MovedProgramFolderFiles nowhere(*saved_.files, "");
    Platform::Services services = Platform::Installed();
    services.files = &nowhere;
    Platform::Install(services);
    libraries_->loads.clear();
    EXPECT_EQ(StartUnder(kGraphicsApiD3D11), -1);
    services.files = files_.get();
    Platform::Install(services);
    const std::vector<std::string> searched = SearchedPaths();
    EXPECT_EQ(libraries_->loads, std::vector<std::string>(searched.begin() + 1, searched.end()));
}

// A core path, when set, is loaded as it stands; its failure is logged.
TEST_F(Live2DModuleTest, CorePathIsLoadedAsGiven) {
    const std::u16string missing = u"/no/such/folder/core.bin";
    std::memcpy(Live2DStateGet().corePath, missing.c_str(), (missing.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(StartUnder(kGraphicsApiD3D11), -1);
    EXPECT_EQ(libraries_->loads, std::vector<std::string>{"/no/such/folder/core.bin"});
    EXPECT_EQ(OccurrencesIn(Log(), kLoadFailed), 1) << Log();

    const std::string other = folder_.Root() + "/other";
    ASSERT_TRUE(Platform::Files().CreateDirectory(other));
    PutStandIn("full", other);
    const std::string path = other + "/" + kLive2DCoreLibraryName;
    const std::u16string wide(path.begin(), path.end());  // the temporary folder's path is ASCII
    std::memcpy(Live2DStateGet().corePath, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    libraries_->loads.clear();
    EXPECT_EQ(StartUnder(kGraphicsApiD3D11), 0);
    EXPECT_EQ(libraries_->loads, std::vector<std::string>{path});
}

TEST_F(Live2DModuleTest, ModelRecordsAreMadeAndDeletedWithTheirModel) {
    PutStandIn("full", program_);
    ASSERT_EQ(StartUnder(kGraphicsApiD3D11), 0);
    int deaths = 0;
    const auto add = [&deaths] {
        const HANDLE_ID handle = HandleAdd(kHandleTypeLive2DModel, 0, -1);
        auto* record = reinterpret_cast<LIVE2D_MODEL_REC*>(HandleRecordGet(handle, kHandleTypeLive2DModel, 1));
        if (record) record->model = CUBISM_NEW(CountedLive2DModel, &deaths);
        return std::make_pair(handle, record);
    };
    const auto [first, record] = add();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ints[0], 0);
    EXPECT_EQ(record->ints[1], 0);
    EXPECT_EQ(record->floats[0], 1.0f);
    EXPECT_EQ(record->floats[1], 1.0f);
    EXPECT_EQ(record->value, 0);
    EXPECT_EQ(record->index, -1);
    add();
    EXPECT_EQ(Live2D_ModelDeleteAll(), 0);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(HandleRecordGet(first, kHandleTypeLive2DModel, 1), nullptr);
    EXPECT_TRUE(TypeSetUp());
    // The end deletes the records left.
    add();
    EXPECT_EQ(Live2D_ModuleTerminate(), 0);
    EXPECT_EQ(deaths, 3);
}

// The set-up decodes a blob's Base64 text in place once: later set-ups read the decoded
// bytes (decoding them again would give nothing that opens).
TEST_F(Live2DModuleTest, ShaderTextIsDecodedOncePerBlob) {
    TestSupport::ArchiveRecipe recipe;
    recipe.files.push_back({"Live2D/Mask.pso", TestSupport::Bytes(300, 0x5A), TestSupport::ArchiveCoding::Lz});
    const std::string encoded =
        TestSupport::Base64EncodeWithSize(TestSupport::LzEncode(TestSupport::BuildArchive(recipe)));
    std::vector<char> text(encoded.begin(), encoded.end());
    const auto opensWithTheFile = [] {
        int32_t offset = 0, size = 0;
        MXA_ARCHIVE* archive = &Live2DStateGet().shaderArchive;
        return ArchiveFileInfoGet(archive, CP_UTF8, "Live2D/Mask.pso", &offset, &size) == 0 && size == 300;
    };
    int32_t once = 0;
    ASSERT_EQ(Live2D_ShaderCodeSetup(&once, text.data(), text.size()), 0);
    EXPECT_EQ(once, 1);
    EXPECT_TRUE(opensWithTheFile());
    EXPECT_NE(std::string(text.begin(), text.end()), encoded) << "decoded over the text";
    Live2D_ModuleTerminate();
    EXPECT_EQ(Live2DStateGet().shaderArchiveImage, nullptr);
    ASSERT_EQ(Live2D_ShaderCodeSetup(&once, text.data(), text.size()), 0);
    EXPECT_TRUE(opensWithTheFile());
    Live2D_ModuleTerminate();

    // Text taken as decoded, and damaged bytes: refused, nothing kept.
    std::vector<char> raw(encoded.begin(), encoded.end());
    EXPECT_EQ(Live2D_ShaderCodeSetup(nullptr, raw.data(), raw.size()), -1);
    std::vector<char> damaged(encoded.begin(), encoded.end());
    for (size_t i = 20; i < damaged.size(); i += 7) damaged[i] = damaged[i] == 'A' ? 'B' : 'A';
    int32_t damagedOnce = 0;
    EXPECT_EQ(Live2D_ShaderCodeSetup(&damagedOnce, damaged.data(), damaged.size()), -1);
    EXPECT_EQ(damagedOnce, 1);
    EXPECT_EQ(Live2DStateGet().shaderArchiveImage, nullptr);
    EXPECT_EQ(ArchiveImageGet(&Live2DStateGet().shaderArchive), nullptr);
}

// The library's start starts the module after graphics (under the software renderer the
// core is loaded, tested and let go again); a change of screen mode deletes the Live2D
// models; the library's end ends the module.
TEST_F(Live2DModuleTest, LibraryStartsAndEndsTheModule) {
    PutStandIn("full", program_);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(libraries_->loads, std::vector<std::string>{DefaultPath()});
    EXPECT_EQ(libraries_->names.size(), 36u);
    const std::string log = Log();
    EXPECT_LT(log.find("DArorizの初期化処理開始"), log.find(kLoaded)) << log;
    EXPECT_LT(log.find(kLoaded), log.find("DArorizの初期化処理終了")) << log;
    const bool hardware = GraphicsApiType != kGraphicsApiSoftware;
    EXPECT_EQ(Live2DStateGet().initialised, hardware ? 1 : 0);
    EXPECT_EQ(libraries_->unloads, hardware ? 0 : 1);

    // The module running as under a hardware back end.
    if (!hardware) {
        ASSERT_EQ(StartUnder(kGraphicsApiD3D11), 0);
    }
    int deaths = 0;
    const auto add = [&deaths] {
        const HANDLE_ID handle = HandleAdd(kHandleTypeLive2DModel, 0, -1);
        auto* record = reinterpret_cast<LIVE2D_MODEL_REC*>(HandleRecordGet(handle, kHandleTypeLive2DModel, 1));
        ASSERT_NE(record, nullptr);
        record->model = CUBISM_NEW(CountedLive2DModel, &deaths);
    };
    add();
    ASSERT_EQ(ScreenModeChange(-1, -1, -1, 1, -1, 0), 0);
    EXPECT_EQ(deaths, 1) << "the screen-mode change deleted the model";
    EXPECT_TRUE(TypeSetUp());
    add();
    const int unloads = libraries_->unloads;
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(deaths, 2);
    EXPECT_FALSE(TypeSetUp());
    EXPECT_EQ(Live2DStateGet().initialised, 0);
    EXPECT_EQ(libraries_->unloads, unloads + 1);
}

}  // namespace
