// The 16-entry byte rings of a UART: receive, transmit and the error bits
// beside each received byte.
#pragma once

#include <array>

#include "runtime/types.h"

class SerialFifo {
public:
  static constexpr Bitu CAPACITY = 16;

  // 1 entry outside FIFO mode, 16 in it; empties the ring.
  void setSize(Bitu entries) {
    size = entries;
    clear();
  }
  void clear() {
    pos = 0;
    used = 0;
  }
  bool isEmpty() const { return used == 0; }
  bool isFull() const { return used >= size; }
  Bitu getUsage() const { return used; }

  // A full ring overwrites its newest entry and answers false.
  bool addb(uint8_t val) {
    if (isFull()) {
      newest() = val;
      return false;
    }
    data[(pos + used) % size] = val;
    used++;
    return true;
  }
  // An empty ring gives the entry at the read position and stays as it is.
  uint8_t getb() {
    uint8_t val = data[pos];
    if (used) {
      pos = (pos + 1) % size;
      used--;
    }
    return val;
  }
  uint8_t probeByte() const { return data[pos]; }
  // The most recently added entry; only while the ring is not empty.
  uint8_t& newest() { return data[(pos + used - 1) % size]; }

private:
  std::array<uint8_t, CAPACITY> data{};
  Bitu size = CAPACITY;
  Bitu pos = 0;
  Bitu used = 0;
};
