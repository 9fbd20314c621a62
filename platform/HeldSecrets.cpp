#include "platform/HeldSecrets.h"

#include "platform/SecretValues.h"

#include <map>
#include <memory>
#include <mutex>

namespace NexluminaBootStrapper::Os {
namespace {

// The held texts, and the secrets made of them, which a hiding takes as they stand when it begins.
class Registry {
public:
    uint64_t NewId()
    {
        const std::lock_guard guard(lock_);
        return nextId_++;
    }
    void Set(uint64_t id, std::vector<std::string> texts)
    {
        const std::lock_guard guard(lock_);
        if (texts.empty()) {
            held_.erase(id);
        } else {
            held_[id] = std::move(texts);
        }
        auto secrets = std::make_shared<SecretValues>();
        for (const auto& [holder, held] : held_) {
            for (const std::string& text : held) {
                secrets->Add(text);
            }
        }
        secrets_ = std::move(secrets);
    }
    std::shared_ptr<const SecretValues> Secrets() const
    {
        const std::lock_guard guard(lock_);
        return secrets_;
    }

private:
    mutable std::mutex lock_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, std::vector<std::string>> held_;
    std::shared_ptr<const SecretValues> secrets_ = std::make_shared<SecretValues>();
};

// Never destroyed: objects that live until the process ends hold secrets, and lines are written
// until then.
Registry& TheRegistry()
{
    static Registry* const registry = new Registry;
    return *registry;
}

} // namespace

HeldSecret::HeldSecret() : id_(TheRegistry().NewId()) {}

HeldSecret::~HeldSecret()
{
    TheRegistry().Set(id_, {});
}

void HeldSecret::Hold(std::vector<std::string> texts)
{
    TheRegistry().Set(id_, std::move(texts));
}

std::string HideHeldSecrets(std::string_view text)
{
    return TheRegistry().Secrets()->Hide(text);
}

MaskedText MaskHeldSecrets(std::string_view text, TextExtent extent)
{
    return TheRegistry().Secrets()->Mask(text, extent);
}

MaskedText MaskHeldSecretsForStart(std::string_view text, std::size_t most)
{
    const std::shared_ptr<const SecretValues> secrets = TheRegistry().Secrets();
    const std::string_view read = text.substr(0, Utf8StartLength(text, most + secrets->LongestForm()));
    return secrets->Mask(read, read.size() < text.size() ? TextExtent::Start : TextExtent::Whole);
}

std::string QuotedStart(std::string_view text, std::size_t most)
{
    const MaskedText masked = MaskHeldSecretsForStart(text, most);
    return masked.Start(most) + (masked.LeavesOut(most) ? "..." : "");
}

std::size_t HeldSecretsReach()
{
    return TheRegistry().Secrets()->LongestForm();
}

} // namespace NexluminaBootStrapper::Os
