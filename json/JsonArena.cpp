#include "json/JsonArena.h"

#include "json/JsonText.h"
#include "json/JsonTextBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <new>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

template <class Block>
void FreeBlocks(Block* block)
{
    while (block != nullptr) {
        Block* const next = block->next;
        std::free(block);
        block = next;
    }
}

void* Allocated(void* block)
{
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

JsonArena::~JsonArena()
{
    // Older storage is ended one at a time, not by a recursion as deep as the chain.
    while (older_ != nullptr) {
        older_ = std::move(older_->older_);
    }
    for (Name* name = names_; name != nullptr; name = name->next) {
        name->text.~String();
    }
    FreeBlocks(blocks_);
    FreeBlocks(largeBlocks_);
}

void* JsonArena::AllocSlowly(std::size_t room)
{
    static_assert(sizeof(Block) % alignment == 0);
    if (room > SmallBytes) {
        auto* const block = new (Allocated(std::malloc(sizeof(Block) + room))) Block{this, largeBlocks_};
        largeBlocks_ = block;
        bytesTaken_ += sizeof(Block) + room;
        return block + 1;
    }
    auto* const block = new (Allocated(std::aligned_alloc(BlockBytes, BlockBytes))) Block{this, blocks_};
    blocks_ = block;
    bytesTaken_ += BlockBytes;
    next_ = reinterpret_cast<std::byte*>(block + 1) + room;
    end_ = reinterpret_cast<std::byte*>(block) + BlockBytes;
    return block + 1;
}

const String* JsonArena::AddName(const char16_t* units, uint32_t length)
{
    JsonTextBuffer start;
    AppendJsonQuoted(start, std::u16string_view(units, length));
    start.Append(u" : ");
    std::u16string wide(start.Size(), u'\0');
    start.CopyTo(wide.data());
    std::string_view bytes;
    if (std::ranges::all_of(wide, [](char16_t unit) { return unit < 0x100; })) {
        auto* const text = static_cast<char*>(Alloc(wide.size()));
        std::copy(wide.begin(), wide.end(), text);
        bytes = std::string_view(text, wide.size());
    }
    names_ = new (Alloc(sizeof(Name))) Name{String(length, units), names_, bytes};
    bytesTaken_ += std::size_t{names_->text.Capacity()} * sizeof(char16_t);
    return &names_->text;
}

const String* JsonArena::EmptyName()
{
    static const Name empty{String(), nullptr, "\"\" : "};
    return &empty.text;
}

std::string_view JsonArena::MemberStart(const String* name)
{
    static_assert(offsetof(Name, text) == 0);
    return reinterpret_cast<const Name*>(name)->memberStart;
}

void JsonArena::Keep(std::unique_ptr<JsonArena> older)
{
    if (older == nullptr) {
        return;
    }
    JsonArena* last = older.get();
    while (last->older_ != nullptr) {
        last = last->older_.get();
    }
    last->older_ = std::move(older_);
    older_ = std::move(older);
}

} // namespace NexluminaBootStrapper
