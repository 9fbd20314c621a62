#pragma once

#include "platform/MaskedText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Os {

// A secret that the process holds (its sign-in token, a saved password, its events listener id),
// which no line of its output may show, whoever wrote the line: while an object holds texts,
// HideHeldSecrets hides them in every form that SecretValues knows. Any thread.
class HeldSecret {
public:
    HeldSecret();
    // Forgets what it holds.
    ~HeldSecret();
    HeldSecret(const HeldSecret&) = delete;
    HeldSecret& operator=(const HeldSecret&) = delete;

    // Holds these texts (UTF-8) in place of those it held; none forgets them.
    void Hold(std::vector<std::string> texts);

private:
    uint64_t id_;
};

// The text with every held secret hidden.
std::string HideHeldSecrets(std::string_view text);
// The same with what it hides; of a text's start, its settled part shows no secret in part,
// whatever follows.
MaskedText MaskHeldSecrets(std::string_view text, TextExtent extent);
// The same of as much of the UTF-8 text as a line that shows `most` bytes of it needs: the text is
// read as far as a held secret reaches beyond them, and Start(most) of what it gives splits no
// secret.
MaskedText MaskHeldSecretsForStart(std::string_view text, std::size_t most);
// The start of a text that a line quotes: at most `most` bytes, with every held secret hidden, cut
// where it splits none of them and no character, and "..." after it when anything was left out.
std::string QuotedStart(std::string_view text, std::size_t most);
// The most characters that one held secret takes in a text, in its longest form.
std::size_t HeldSecretsReach();

} // namespace NexluminaBootStrapper::Os
