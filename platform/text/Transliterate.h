// ICU transforms over UTF-8 text: "Any-Latin; Latin-ASCII; [:^ASCII:] Remove" turns Chinese into
// pinyin without tones ("中文" -> "zhong wen").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ns {

// Applies the compound transform `transform` (or its inverse); absent when ICU does not know it.
std::optional<std::string> transliterate(std::string_view text, std::string_view transform,
                                         bool reverse = false);

}  // namespace ns
