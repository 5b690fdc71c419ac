#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

// The list an array field of a message carries, in wire order. Every slot keeps its
// place; a slot that holds no element (empty on the wire, or bytes that do not parse as
// one) reads as a fresh element with no fields. Such a slot is only a number until
// something writes to it, so a peer that sends many empty slots costs the list nothing
// per slot. A value type, copied as a whole.
template <class Element>
class VizArray {
  public:
    VizArray() = default;
    // Every element of `elements` held, in order (a list the device or the service builds).
    // Implicit, so that a list is assigned as a vector would be.
    VizArray(std::vector<Element> elements) {
        for (Element& element : elements) push_back(std::move(element));
    }
    VizArray(std::initializer_list<Element> elements) {
        for (const Element& element : elements) push_back(element);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Slot `index`, below size(): its element, or an element with no fields when the slot
    // holds none. The reference lives as long as the list is not changed.
    const Element& operator[](std::size_t index) const {
        const auto found = held_.find(index);
        return found == held_.end() ? emptyElement() : found->second;
    }
    // The same for writing: a slot without an element gets a fresh one first.
    Element& operator[](std::size_t index) { return held_.try_emplace(index).first->second; }
    const Element& front() const { return (*this)[0]; }
    const Element& back() const { return (*this)[size_ - 1]; }

    // Whether slot `index` holds an element of its own rather than reading as empty.
    bool holds(std::size_t index) const { return held_.count(index) != 0; }

    // Calls `visit` with each element a slot holds, in order, passing over the empty slots
    // without a step for each.
    template <class Visit>
    void forEachHeld(Visit&& visit) const {
        for (const auto& [index, element] : held_) visit(element);
    }

    void push_back(Element element) { held_.emplace(size_++, std::move(element)); }
    // Adds `count` slots that hold no element.
    void appendEmpty(std::size_t count) { size_ += count; }

    // Walks every slot, empty ones included, as operator[] reads them.
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Element;
        using difference_type = std::ptrdiff_t;
        using pointer = const Element*;
        using reference = const Element&;

        const_iterator() = default;
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

      private:
        friend class VizArray;
        const_iterator(const VizArray* list, std::size_t index) : list_(list), index_(index) {}
        const VizArray* list_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

  private:
    static const Element& emptyElement() {
        static const Element empty;
        return empty;
    }

    std::size_t size_ = 0;
    // The slots that hold an element, by index.
    std::map<std::size_t, Element> held_;
};
