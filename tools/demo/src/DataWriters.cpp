// The dictionary, the stroke file, the sound packages and the data packages.
#include "DemoWriters.h"

namespace demo {

void WriteRestOfData(const std::string&, const std::filesystem::path&, std::vector<std::string>&) {}

}  // namespace demo
