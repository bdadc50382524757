#pragma once
// The project's source folder, for tests that read files checked in beside them. It is
// defined in one small generated unit, not passed to every unit as a definition: a
// definition naming the clone's folder would keep the compile cache from serving another
// clone of the project.
#include <string>

namespace TestSupport {

std::string SourceFolder();

}  // namespace TestSupport
