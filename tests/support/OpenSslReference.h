#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "RsaKeyPair.h"

// OpenSSL's own answers, computed apart from the code under test, to compare with.
namespace reference {

// Hexadecimal text (blanks allowed) to bytes; aborts the test on bad text.
Bytes hex(std::string_view text);

// Triple-DES-CBC with a zero initial value and no padding, through the named cipher
// ("DES-EDE3-CBC" for 24-byte keys, "DES-EDE-CBC" for 16-byte keys).
Bytes tdesCbc(std::string_view cipher, ByteView key, ByteView data, bool encrypt = true);

// A digest by OpenSSL's name for it ("SHA256", "SHA1", "MD5").
Bytes digest(std::string_view name, ByteView data);

// OpenSSL's CMAC (EVP_MAC) over three-key triple DES.
Bytes cmac(ByteView key24, ByteView data);

// An RSA key pair made for one test, with its public half as configuration texts.
using RsaKeyPair = devserver::RsaKeyPair;

}  // namespace reference
