/*
 * Encrypts the XML fixture into a temporary folder and has the program's own reader load it from
 * there.
 */
#include "tests/support/test_dbase.h"

#include <mutex>
#include <stdexcept>

#include "core/dbase.h"
#include "tests/support/test_env.h"
#include "tools/stream_encrypt.h"

namespace hmor::test {

void loadTestDbase() {
    // A throw leaves the flag unset, so the next call tries again.
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        const TempDir dir;
        qdr::tools::gf_encryptFile(fixturePath("dbase.xml"), dir / "dbase.enc");
        if (!qdr::gf_readDbaseIn(dir.path())) throw std::runtime_error("the test aircraft database did not load");
    });
}

}  // namespace hmor::test
