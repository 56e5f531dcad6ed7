#pragma once

#include <cstddef>
#include <string_view>

// One UTF-8 sequence read from bytes: the code point and how many bytes it
// takes. A length of 0 says that the bytes there do not start a valid sequence.
struct Utf8Sequence {
    char32_t code = 0;
    std::size_t length = 0;
};

// The strict UTF-8 sequence that starts at Bytes[At], which must exist: a byte
// below 0x80 is its own sequence. Overlong forms, surrogates, code points past
// U+10FFFF, a stray continuation byte and a sequence cut short are not UTF-8;
// what the caller makes of such a byte (a replacement character on screen, the
// byte's own value in the name order) is its own rule. Inline, as it runs once
// per character of every name compared and of every line shown.
constexpr Utf8Sequence DecodeUtf8(std::string_view Bytes, std::size_t At)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[At + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    // The allowed range of the second byte keeps out overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    if (At + length > Bytes.size() || byte(1) < low || byte(1) > high) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    return {code, length};
}
