// A shopping cart: prices in cents, a discount in whole percent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shop {

struct Item {
  std::string name;
  std::int64_t price_cents;
  int quantity;
};

class Cart {
 public:
  // Throws std::invalid_argument for a negative price or a quantity below 1.
  void add(Item item);
  std::int64_t subtotal_cents() const;
  // The subtotal less `percent` (0 to 100), rounded down to the cent.
  std::int64_t total_cents(int percent) const;
  std::size_t lines() const { return items_.size(); }

 private:
  std::vector<Item> items_;
};

}  // namespace shop
