// The outside libraries link and work on this target: zlib, libpng, libogg and
// libvorbis (encoded here, decoded through vorbisfile).
#include <gtest/gtest.h>
#include <png.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(OutsideLibraries, ZlibRoundTripAndCrc) {
    // The CRC-32 check value of the standard test string.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u);
    // The bytes repeat with a period of 251, which gives the compressor a pattern to shrink.
    std::vector<unsigned char> source(10000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i % 251);
    // compressBound gives the worst-case output size, so compress cannot run out of room; compress
    // then lowers packedSize to the bytes it actually wrote, and that length is what uncompress
    // reads.
    uLongf packedSize = compressBound(uLong(source.size()));
    std::vector<unsigned char> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, source.data(), uLong(source.size())), Z_OK);
    std::vector<unsigned char> unpacked(source.size());
    // The size goes in as the buffer's capacity and comes back as the length actually unpacked.
    uLongf unpackedSize = uLongf(unpacked.size());
    ASSERT_EQ(uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize), Z_OK);
    EXPECT_EQ(unpacked, source);
}

TEST(OutsideLibraries, PngWriteAndReadThroughMemory) {
    // The simplified libpng API needs a zeroed struct carrying PNG_IMAGE_VERSION before any write
    // or read.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    // A 3 by 2 image at four bytes a pixel, 24 bytes in all, with alpha values of 255, 128 and 0
    // among them.
    const unsigned char pixels[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0,  255, 0,
                                    1,   2, 3, 4,   5, 6,   7, 8,   9, 10, 11,  12};
    png_alloc_size_t size = 0;
    // The first call, given a null buffer, only reports the needed size in `size`; this second
    // call writes into a buffer of that size.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr));
    std::vector<unsigned char> file(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels, 0, nullptr));
    ASSERT_EQ(std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    png_image read;
    std::memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, file.data(), file.size()));
    // begin_read has filled in width, height and the file's own format; setting RGBA here asks
    // finish_read to deliver that layout, and PNG_IMAGE_SIZE is computed from it.
    read.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> back(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, std::vector<unsigned char>(std::begin(pixels), std::end(pixels)));
}

// An in-memory source for vorbisfile: the encoded bytes plus a read cursor.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    size_t position = 0;
};

// Works like fread: it copies at most size * count bytes, capped by what remains, and returns
// whole items. For example, size 1 and count 4096 with 100 bytes left copy 100 and return 100. A
// zero size returns 0 rather than dividing.
size_t ReadMemory(void* buffer, size_t size, size_t count, void* source) {
    auto* file = static_cast<MemoryFile*>(source);
    const size_t bytes = std::min(size * count, file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, bytes);
    file->position += bytes;
    return size ? bytes / size : 0;
}

// Encodes a mono VBR stream at quality 0.4. The three header packets are flushed onto their own
// pages, then the samples go in, the end of input is marked, and every block is analysed and paged
// out.
std::vector<unsigned char> EncodeSine(int rate, int frames) {
    vorbis_info info;
    vorbis_info_init(&info);
    EXPECT_EQ(vorbis_encode_init_vbr(&info, 1, rate, 0.4f), 0);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::vector<unsigned char> out;
    ogg_page page;
    auto append = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    // The three header packets must come before any audio; the flush below forces them onto pages
    // so the decoder finds them first.
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page)) append();

    // Returns one float array per channel with room for `frames` samples; the stream is mono, so
    // only channel 0 is filled.
    float** buffer = vorbis_analysis_buffer(&dsp, frames);
    for (int i = 0; i < frames; ++i)
        buffer[0][i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / float(rate));
    vorbis_analysis_wrote(&dsp, frames);
    // Writing zero samples marks the end of input, so the last blocks are released and the stream
    // ends.
    vorbis_analysis_wrote(&dsp, 0);
    ogg_packet packet;
    // blockout returns 1 while a block is ready; each block's packets are paged out as soon as
    // pages fill.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page)) append();
        }
    }
    while (ogg_stream_flush(&stream, &page)) append();
    // Tears the encoder state down in reverse order of its setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

TEST(OutsideLibraries, VorbisEncodeAndDecodeThroughOgg) {
    const int rate = 22050, frames = 22050;
    MemoryFile file{EncodeSine(rate, frames)};
    ASSERT_GT(file.bytes.size(), 100u);
    OggVorbis_File vf;
    // Only a read callback is given; with no seek callback, vorbisfile treats the stream as
    // unseekable.
    ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};
    ASSERT_EQ(ov_open_callbacks(&file, &vf, nullptr, 0, callbacks), 0);
    // -1 asks for the info of the current link.
    vorbis_info* info = ov_info(&vf, -1);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->rate, rate);
    std::vector<short> pcm;
    char buffer[4096];
    int section = 0;
    for (;;) {
        // Requests little-endian (0), 2-byte (2), signed (1) samples; the call returns a byte
        // count, 0 at the end and a negative value on error.
        const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
        ASSERT_GE(got, 0);
        if (got == 0) break;
        const short* samples = reinterpret_cast<const short*>(buffer);
        // Each sample is 2 bytes, so got / 2 samples are appended.
        pcm.insert(pcm.end(), samples, samples + got / 2);
    }
    ov_clear(&vf);
    // The decode must give back exactly as many samples as were encoded.
    EXPECT_EQ(pcm.size(), size_t(frames));
    // The decoded tone keeps its loudness: RMS of 0.5 * sin is about 0.354 of full scale.
    double sum = 0;
    for (short s : pcm) sum += double(s) * double(s);
    // The root mean square over all samples, divided by 32768 to put it on a full scale of 1.
    const double rms = std::sqrt(sum / double(pcm.size())) / 32768.0;
    EXPECT_NEAR(rms, 0.354, 0.03);
}

}  // namespace
