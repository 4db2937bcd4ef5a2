#pragma once

#include <cstdint>

namespace SteamResultTexts {

// The Workshop's own English wording of a result code, or null for a code that has none
// (1 and 46 are successes and are worded by the caller). Never translated.
const char* FixedText(int32_t code);

} // namespace SteamResultTexts
