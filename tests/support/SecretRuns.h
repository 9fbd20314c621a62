#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The longest run of a secret's characters, in their order, that the text shows anywhere: 0 when
// it shows none. Enough of a token to guess the rest is a leak, however it was cut.
inline std::size_t LongestSecretRun(std::string_view text, std::string_view secret)
{
    std::size_t longest = 0;
    // The run of the secret that ends at each character of the text, for each place in the secret.
    std::vector<std::size_t> runs(secret.size() + 1, 0);
    std::vector<std::size_t> next(secret.size() + 1, 0);
    for (const char c : text) {
        for (std::size_t i = 0; i < secret.size(); ++i) {
            next[i + 1] = secret[i] == c ? runs[i] + 1 : 0;
            longest = std::max(longest, next[i + 1]);
        }
        runs.swap(next);
    }
    return longest;
}

// Texts of many copies of a secret, each after `before` and a lead of every
// length up to 40: the cut then falls at every place of a copy.
inline std::vector<std::string> SecretAfterLeads(std::string_view secret, std::string_view before, int copies)
{
    std::vector<std::string> texts;
    for (std::size_t lead = 0; lead <= 40; ++lead) {
        std::string text = std::string(before) + std::string(lead, 'x');
        for (int copy = 0; copy < copies; ++copy) {
            text += secret;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace NexluminaBootStrapper::Testing
