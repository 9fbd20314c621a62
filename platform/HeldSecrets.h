#pragma once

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
// The most characters that one held secret takes in a text, in its longest form.
std::size_t HeldSecretsReach();

} // namespace NexluminaBootStrapper::Os
