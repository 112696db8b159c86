// espeak-ng's own reading of a text, for the checks that a voice reads Chinese itself.
#pragma once

#include <string>
#include <string_view>

namespace shellspeech {

// The phonemes the voice `identifier` gives `utf8`, with espeak-ng's marks of a switch to
// another language ("(en)"). False when the voice cannot be selected.
bool EspeakPhonemes(const std::string& identifier, std::string_view utf8, std::string& phonemes);

}  // namespace shellspeech
