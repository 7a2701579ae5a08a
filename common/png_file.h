// The one PNG writer of the project: the host stand-in's pictures and the artwork
// generator's previews go through it. Pixels are 0x00RRGGBB, top row first; the file
// is 8-bit RGB, written by stb_image_write.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

std::vector<uint8_t> png_file(int width, int height, const std::vector<uint32_t>& pixels);

// An animated PNG, written a frame at a time as a run goes, so that a long recording
// never holds more than the last frame's pixels: any viewer that knows no animation
// shows the first frame, stored whole as the file's image. Each later frame is stored as
// the smallest rectangle that holds every pixel it changes, drawn over what was there
// (dispose none, blend source). A frame that changes nothing lengthens the one before
// it; where its delay cannot be added to that one's (another denominator, or more than
// 65535), it is stored as a 1x1 rectangle of what is already there. The animation plays
// in a loop. Frames are compressed by the same writer as png_file().
//
// The frame count goes into the file's head, before the frames: finish() seeks back
// to write it, so out must be seekable (a file stream or a string stream, binary).
class ApngWriter {
public:
    ApngWriter(std::ostream& out, int width, int height);
    // pixels as for png_file(), width * height of them (std::invalid_argument otherwise);
    // the frame shows for delay_num / delay_den seconds (delay_den more than 0).
    void add_frame(const std::vector<uint32_t>& pixels, uint16_t delay_num, uint16_t delay_den);
    // Writes what is still held and the frame count; false where the stream failed. At
    // least one frame must have been added (std::logic_error otherwise).
    bool finish();
    // The frames in the file so far, those held back included.
    int frames() const { return frames_ + (pending_.held ? 1 : 0); }

private:
    struct Pending {
        bool held = false;
        int x = 0, y = 0, width = 0, height = 0;
        uint16_t delay_num = 0, delay_den = 1;
        std::vector<uint8_t> data;  // zlib stream
    };
    void chunk(const char* type, const std::vector<uint8_t>& data);
    void flush();

    std::ostream& out_;
    int width_, height_;
    std::vector<uint32_t> previous_;
    Pending pending_;
    int frames_ = 0;
    uint32_t sequence_ = 0;
    std::streampos actl_ = -1;
};

// The delay of a frame of a run at rate frames a second (finite, more than 0) recorded
// every every-th frame: every / rate seconds, exact where it fits in 16-bit terms, the
// nearest such fraction otherwise, at least 1/65535 s and at most 65535 s.
struct ApngDelay {
    uint16_t num, den;
};
ApngDelay apng_delay(double rate, int every);
