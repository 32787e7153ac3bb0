#pragma once
// Reads a fuzz input front to back in fixed-size fields, so that seeds can be written by hand;
// fields past the end read as zero bytes.
//
// Contract: plain value type; the input outlives the reader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzhost {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T> T take()
    {
        T value{};
        const size_t n = std::min(sizeof value, size_ - pos_);
        std::memcpy(&value, data_ + pos_, n);
        pos_ += n;
        return value;
    }

    // The next n bytes (fewer at the end) as a string.
    std::string bytes(size_t n)
    {
        n = std::min(n, size_ - pos_);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }

    std::string rest() { return bytes(size_ - pos_); }
    bool empty() const { return pos_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzzhost
