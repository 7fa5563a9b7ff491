// Small text helpers shared by every layer: UTF-8 walking, Unicode case mapping, trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; an invalid or truncated sequence yields U+FFFD and a
// length of one byte, so every byte of broken text is accounted for.
char32_t decodeUtf8(std::string_view s, size_t i, size_t* len);
void appendUtf8(std::string& out, char32_t c);
std::u32string codePoints(std::string_view s);
std::string fromCodePoints(std::u32string_view s);

char32_t lowerSimple(char32_t c);  // Unicode simple lower-case mapping
char32_t upperSimple(char32_t c);  // Unicode simple upper-case mapping
std::string toLower(std::string_view s);
bool isSpace(char32_t c);  // Unicode White_Space

std::string trim(std::string_view s);  // Unicode white space off both ends
std::string trimRight(std::string_view s, std::string_view chars);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// A compact duration the way users read it: 0s, 45s, 12m5s, 1h0m5s.
std::string formatDuration(long long seconds);
// An amount of data the way downloads show it: "512 bytes", "640 kB", "12.3 MB", "1.25 GB".
// Under a kilobyte the bytes are counted, so a small archive does not read "0 kB of 0 kB".
std::string formatAmount(long long bytes);

}  // namespace tamsel
