#pragma once

#include <QByteArrayView>

#include <algorithm>

// What a file without a byte-order mark holds, told from its first block: the rule the suite's
// readers of outside text files share (the call-in import, the INI files).
namespace unmarked {

// Bytes of a file's beginning that are looked at.
inline constexpr qsizetype checkedBytes = 64 * 1024;

enum class Kind {
    Text,    // no NUL byte: 8-bit text (UTF-8 or an 8-bit code page)
    Utf16Le, // UTF-16 without its mark, low byte first
    Utf16Be, // UTF-16 without its mark, high byte first
    NotText, // NUL bytes that do not make UTF-16: binary data, or a block of zeros
};

// NUL bytes never stand in 8-bit text. Where they take at least half of the bytes at one parity
// and at most one in twenty at the other, the block is UTF-16 without its mark: the high bytes
// of Latin letters, digits and punctuation are zero (at odd places in little-endian text).
// Only the first `checkedBytes` of `block` count.
inline Kind kindOf(QByteArrayView block)
{
    block = block.first(std::min(block.size(), checkedBytes));
    qsizetype nuls[2] = {0, 0};
    for (qsizetype i = 0; i < block.size(); ++i)
        if (block.at(i) == '\0')
            ++nuls[i % 2];
    if (nuls[0] + nuls[1] == 0)
        return Kind::Text;
    const qsizetype places[2] = {(block.size() + 1) / 2, block.size() / 2}; // even and odd places
    for (int parity = 0; parity < 2; ++parity)
        if (nuls[parity] * 2 >= places[parity] && nuls[1 - parity] * 20 <= places[1 - parity])
            return parity == 1 ? Kind::Utf16Le : Kind::Utf16Be;
    return Kind::NotText;
}

} // namespace unmarked
