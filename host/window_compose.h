// Drawing.
// The pictures of a window, kept between frames so that each frame costs only what
// changed: pictures scaled by area averaging, made again only where their source
// differs, and a window drawn again only in the boxes where what it shows changed. Pure
// picture work, without the panel, so that it is tested natively.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"

namespace panelhost {

// A picture and its see-through mask scaled to width x height by area averaging: each new
// pixel is the mean of the old pixels it covers, weighted by how much of each it covers,
// counting only the pixels that are not see-through; it is see-through itself where more
// than half of what it covers is.
void scale_picture(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, Picture* out,
                   std::vector<uint8_t>* out_mask);

// Copies the picture onto the window with its top-left corner at (x, y), leaving the
// window as it is where the mask is set and outside the window.
void place_picture(Picture& window, const Picture& picture, const std::vector<uint8_t>& mask, int x, int y);

// A picture as scale_picture scales it, kept with the picture it was made of: the next
// one is made again only where its source differs from that one.
class ScaledPicture {
public:
    // Scales picture and mask to width x height (a copy where that is their size). changed,
    // where given, holds every pixel that differs from the last picture (of the same size);
    // without it the whole picture is compared. Returns the box of the scaled pixels made again.
    Box update(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, const Box* changed);
    // A box of one colour, nothing see-through; the same box again changes nothing.
    Box fill(int width, int height, uint32_t colour);
    const Picture& picture() const { return scaled_; }
    // 1 where the scaled picture is see-through.
    const std::vector<uint8_t>& mask() const { return scaled_mask_; }

    // Where an output column (or row) takes its source pixels from: the first and the end
    // of its span, and each one's share.
    struct Span {
        int begin = 0, end = 0;
        size_t share = 0;  // index of the first share
    };

private:
    void rescale(const Box& area);

    bool filled_ = false, made_ = false;
    // The source as last scaled: its pixels, its mask and 1 where one is see-through.
    Picture source_;
    std::vector<uint8_t> source_mask_, source_clear_;
    std::vector<uint8_t> padded_;  // a short mask made as long as its picture
    Picture scaled_;
    std::vector<uint8_t> scaled_mask_;
    std::vector<Span> columns_, rows_;
    std::vector<double> column_shares_, row_shares_;
    // For each source column (row), the output columns (rows) [first, second) that take from it.
    std::vector<std::pair<int, int>> column_users_, row_users_;
    std::vector<uint8_t> stale_;  // output pixels to make again
};

// A window composed of a backdrop and pictures over it in order, kept between
// compositions: where the window holds what the last one drew, over the same backdrop,
// with as many layers, only the boxes that changed are drawn again.
class WindowComposer {
public:
    struct Layer {
        int x = 0, y = 0;
        const Picture* picture = nullptr;
        const std::vector<uint8_t>* mask = nullptr;  // 1: see-through where black
        Box changed;  // the layer's own pixels that changed since the last composition
    };
    // Makes the window the backdrop with each layer placed over it in order.
    void compose(Picture& window, const Picture& backdrop, const std::vector<Layer>& layers);
    // The next composition draws the whole window.
    void forget() { window_ = nullptr; }

private:
    const uint32_t* window_ = nullptr;
    const uint32_t* backdrop_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<Box> shown_;  // each layer's box as last composed, cut to the window
    std::vector<Box> damage_;
};

}  // namespace panelhost
