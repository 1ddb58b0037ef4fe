/*
 * Refuses bad items on entry, so the totals computed from the stored ones are sums of non-negative
 * amounts.
 */
#include "shop.hpp"

#include <stdexcept>
#include <utility>

namespace shop {

void Cart::add(Item item) {
  if (item.price_cents < 0) throw std::invalid_argument("negative price");
  if (item.quantity < 1) throw std::invalid_argument("quantity below 1");
  items_.push_back(std::move(item));
}

std::int64_t Cart::subtotal_cents() const {
  std::int64_t sum = 0;
  for (const Item& item : items_) sum += item.price_cents * item.quantity;
  return sum;
}

std::int64_t Cart::total_cents(int percent) const {
  if (percent < 0 || percent > 100) throw std::invalid_argument("discount out of range");
  // Dividing last truncates only once: 2699 at 10 percent gives 242910 / 100 = 2429.
  return subtotal_cents() * (100 - percent) / 100;
}

}  // namespace shop
