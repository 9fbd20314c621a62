#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace NexluminaBootStrapper {

// The storage of a parsed tree: its members, containers, member blocks and texts packed into
// blocks that are freed together, and one String per distinct member name, shared by the members
// that bear it. The object that was parsed into owns it.
//
// A tree that nobody changed holds nothing but this storage, so it ends without a walk over its
// members. Small pieces live in blocks of BlockBytes aligned to their size, so that any member,
// container or value of the tree finds its storage, which every change through the public
// interface marks (MarkChanged); a changed tree is walked at its end, to free what was given to it.
class JsonArena {
public:
    static constexpr std::size_t BlockBytes = std::size_t{1} << 15;

    JsonArena() = default;
    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;
    ~JsonArena();

    // Room for n bytes, aligned for pointers and 64-bit values; a piece of up to SmallBytes is
    // in a block that MarkChanged can find.
    static constexpr std::size_t SmallBytes = 1024;
    void* Alloc(std::size_t n)
    {
        const std::size_t room = (n + alignment - 1) & ~(alignment - 1);
        if (room <= SmallBytes && static_cast<std::size_t>(end_ - next_) >= room) {
            std::byte* const piece = next_;
            next_ += room;
            return piece;
        }
        return AllocSlowly(room);
    }
    // A name that lives as long as the storage, or the empty name that every tree shares.
    const String* AddName(const char16_t* units, uint32_t length);
    static const String* EmptyName();
    // What the JSON text of a member of that name starts with, the quoted name and " : ", as one
    // byte a unit; empty when a unit of it is 0x100 or more. Only for the names given here.
    static std::string_view MemberStart(const String* name);
    // Keeps the storage of an earlier parse alive as long as this one.
    void Keep(std::unique_ptr<JsonArena> older);
    // What this storage took from the heap: its blocks and its names' units.
    std::size_t BytesTaken() const { return bytesTaken_; }

    // Marks the storage that holds the piece (one of SmallBytes at most) as changed.
    static void MarkChanged(const void* piece) { BlockOf(piece)->owner->changed_ = true; }
    // Whether the storage that holds the piece was changed.
    static bool IsChanged(const void* piece) { return BlockOf(piece)->owner->changed_; }

private:
    static constexpr std::size_t alignment = 8;

    struct Block {
        JsonArena* owner;
        Block* next;
    };
    struct Name {
        String text; // first, so that a name's String is its Name
        Name* next;
        std::string_view memberStart;
    };

    static const Block* BlockOf(const void* piece)
    {
        return reinterpret_cast<const Block*>(reinterpret_cast<uintptr_t>(piece) & ~uintptr_t{BlockBytes - 1});
    }
    void* AllocSlowly(std::size_t room);

    Block* blocks_ = nullptr; // small pieces, newest first
    Block* largeBlocks_ = nullptr;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    Name* names_ = nullptr;
    std::size_t bytesTaken_ = 0;
    bool changed_ = false;
    std::unique_ptr<JsonArena> older_;
};

} // namespace NexluminaBootStrapper
