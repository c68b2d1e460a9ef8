// hmor_encrypt PLAIN ENCRYPTED: makes a data file that the program can decrypt.
#include <cstdio>
#include <exception>

#include "tools/stream_encrypt.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLAIN_FILE ENCRYPTED_FILE\n", argv[0]);
        return 2;
    }
    try {
        qdr::tools::gf_encryptFile(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hmor_encrypt: %s\n", e.what());
        return 1;
    }
    return 0;
}
