// Fuzz target of the VTK PolyData point-set reader (XML, ASCII and base64
// binary arrays), in 2D and in 3D.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarn::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const auto path = quarn::fuzz::scratch_file("vtp");
    quarn::fuzz::write_file(
        path, std::string(reinterpret_cast<const char*>(data), size));
    try {
        quarn::load_point_set<2>(path);
    } catch (const quarn::OpenQuarnException&) {
    }
    try {
        quarn::load_point_set<3>(path);
    } catch (const quarn::OpenQuarnException&) {
    }
    return 0;
}
