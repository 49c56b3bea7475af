// Which characters make up words, in every script: the letters and numbers
// of Unicode (and "_"), as the word characters of regular expressions take
// them. The tables are Unicode 14's, generated from Python's `unicodedata`
// (str.isalnum() and str.isdigit()).
#pragma once

namespace tamsu::text {

// A letter, a number or "_".
bool is_word_char(char32_t cp);
// A digit of any script (0-9, full-width and other decimal digits,
// superscripts, circled digits).
bool is_digit_char(char32_t cp);

}  // namespace tamsu::text
