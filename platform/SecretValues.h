#pragma once

#include "platform/MaskedText.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Os {

// Texts that no line of output may show (tokens, passwords, ids), and how to hide them wherever
// they stand in a text: as they are, in any letter case (of the ASCII and Latin-1 letters),
// percent-encoded in whole or in part ("+" for a blank too) or JSON-escaped ("\"", "\/",
// "\u0041" and the like). Each reads "********". Texts are UTF-8. The cost is the text's length
// times the number of secrets, whatever the text.
class SecretValues {
public:
    // An empty secret hides nothing and is left out.
    void Add(std::string_view secret);
    bool IsEmpty() const { return secrets_.empty(); }
    // The most characters that one of the secrets takes in a text, in its longest form.
    std::size_t LongestForm() const;
    std::string Hide(std::string_view text) const;
    // The same with what it hides; of a text's start, its settled part shows no secret in part,
    // whatever follows.
    MaskedText Mask(std::string_view text, TextExtent extent) const;

private:
    // Reads the bytes that a text stands for through one kind of escape.
    class Reader;
    // A secret in lower case, and its matcher's table: for each length matched, the length of the
    // longest proper prefix of the secret that ends it (Knuth-Morris-Pratt).
    struct Secret {
        std::string folded;
        std::vector<uint32_t> fallback;
    };
    // Adds the characters of the text that each secret takes.
    void Find(Reader reader, std::vector<MaskedRange>& found) const;

    std::vector<Secret> secrets_;
    std::size_t longest_ = 0;
    // The bytes that begin a secret, in either letter case: the rest is passed over quickly.
    std::array<bool, 256> begins_{};
};

} // namespace NexluminaBootStrapper::Os
