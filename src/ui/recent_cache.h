// A bounded memo of recent results keyed by text: the layout of a frame asks the same
// questions again and again (a still window, every tick), and the answers never change.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tamsel::ui {

// Two generations bound the memory: when the newer has used its budget it becomes the older,
// and what was in the older goes. An entry found in the older moves to the newer, so what
// every frame asks for stays. The caller tells the size of what it keeps.
template <class V>
class RecentCache {
 public:
  explicit RecentCache(size_t budget) : budget_(budget) {}

  V* find(std::string_view key) {
    if (auto it = newer_.find(key); it != newer_.end()) return &it->second;
    auto it = older_.find(key);
    if (it == older_.end()) return nullptr;
    std::string k = it->first;
    V v = std::move(it->second);
    older_.erase(it);
    return &keep(k, std::move(v), k.size());
  }

  // The reference lasts until the next call of find or keep.
  V& keep(std::string_view key, V value, size_t bytes) {
    bytes += key.size() + 64;
    if (bytes_ + bytes > budget_) {
      older_ = std::move(newer_);
      newer_.clear();
      bytes_ = 0;
    }
    bytes_ += bytes;
    return newer_.insert_or_assign(std::string(key), std::move(value)).first->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;
  size_t budget_, bytes_ = 0;
  Map newer_, older_;
};

}  // namespace tamsel::ui
