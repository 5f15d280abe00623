// One libFuzzer executable per target: ZEV_FUZZ_TARGET names the target's function.
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zev::fuzz::ZEV_FUZZ_TARGET(data, size);
}
