#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace ZELMAR {

// Iteration cursor of the maps: null ends an iteration, BeforeStartPosition()
// stands before the first node.
using POSITION = void*;
inline POSITION BeforeStartPosition() { return reinterpret_cast<POSITION>(intptr_t{-1}); }

// Hashes of the keys the library uses. They are fixed because table sizes and
// iteration order were tuned against them; unsigned 32-bit arithmetic only.
inline uint32_t HashKey(uint32_t key) { return key >> 4; }
inline uint32_t HashKey(int64_t key) { return static_cast<uint32_t>(key) >> 4; }
// A 64-bit unsigned long would silently hash differently from the 32-bit key
// the tables were made for; address keys are uint32_t.
uint32_t HashKey(unsigned long key) = delete;
inline uint32_t HashKey(const char* key)
{
    uint32_t hash = 0;
    // Each byte counts sign-extended, as a plain char did where the tables
    // were first built, so texts with bytes above 0x7F keep their buckets.
    for (; *key; ++key)
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*key)));
    return hash;
}

template <class K>
bool KeysEqual(const K& stored, const K& key) { return stored == key; }
inline bool KeysEqual(const char* stored, const char* key) { return std::strcmp(stored, key) == 0; }
inline bool KeysEqual(const std::string& stored, const char* key) { return stored == key; }

// Chained hash map with a fixed bucket count chosen by its owner. Not locked:
// the owner's session lock protects it.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CHMap {
public:
    explicit CHMap(uint32_t bucketCount = 17) : m_bucketCount(bucketCount ? bucketCount : 1) {}
    CHMap(const CHMap&) = delete;
    CHMap& operator=(const CHMap&) = delete;
    ~CHMap() { RemoveAll(); }

    uint32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    uint32_t GetHashTableSize() const { return m_bucketCount; }

    bool Lookup(ARG_KEY key, VALUE& value) const
    {
        const Node* node = Find(key);
        if (!node)
            return false;
        value = node->value;
        return true;
    }

    // The value slot of the key, made with a zero or default value if new.
    VALUE& operator[](ARG_KEY key)
    {
        if (Node* node = Find(key))
            return node->value;
        if (!m_buckets) {
            m_buckets = std::make_unique<Node*[]>(m_bucketCount);  // zero-filled
        }
        uint32_t bucket = HashKey(key) % m_bucketCount;
        Node* node = new Node{m_buckets[bucket], bucket, KEY(key), VALUE()};
        m_buckets[bucket] = node;
        ++m_count;
        return node->value;
    }

    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }

    bool RemoveKey(ARG_KEY key)
    {
        if (!m_buckets)
            return false;
        Node** link = &m_buckets[HashKey(key) % m_bucketCount];
        for (; *link; link = &(*link)->next) {
            if (KeysEqual((*link)->key, key)) {
                Node* gone = *link;
                *link = gone->next;
                delete gone;
                --m_count;
                return true;
            }
        }
        return false;
    }

    void RemoveAll()
    {
        if (m_buckets) {
            for (uint32_t i = 0; i < m_bucketCount; ++i) {
                for (Node* node = m_buckets[i]; node;) {
                    Node* next = node->next;
                    delete node;
                    node = next;
                }
            }
            m_buckets.reset();
        }
        m_count = 0;
    }

    POSITION GetStartPosition() const { return m_count ? BeforeStartPosition() : nullptr; }

    // Returns the entry at pos and advances pos; pos becomes null after the last.
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const
    {
        Node* node = pos == BeforeStartPosition() ? FirstFrom(0) : static_cast<Node*>(pos);
        if (!node) {
            pos = nullptr;
            return;
        }
        key = node->key;
        value = node->value;
        pos = node->next ? node->next : FirstFrom(node->bucket + 1);
    }

private:
    struct Node {
        Node* next;
        uint32_t bucket;
        KEY key;
        VALUE value;
    };

    Node* Find(ARG_KEY key) const
    {
        if (!m_buckets)
            return nullptr;
        for (Node* node = m_buckets[HashKey(key) % m_bucketCount]; node; node = node->next)
            if (KeysEqual(node->key, key))
                return node;
        return nullptr;
    }

    Node* FirstFrom(uint32_t bucket) const
    {
        if (!m_buckets)
            return nullptr;
        for (; bucket < m_bucketCount; ++bucket)
            if (m_buckets[bucket])
                return m_buckets[bucket];
        return nullptr;
    }

    std::unique_ptr<Node*[]> m_buckets;
    uint32_t m_bucketCount;
    uint32_t m_count = 0;
};

}  // namespace ZELMAR
