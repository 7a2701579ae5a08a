// Drawing: functions over an installed gauge's elements into its pictures, run by
// element_list_plot, and the overlay that marks where its mouse areas and text boxes lie.
//
// Two pictures are composed side by side. The plain one draws images opaquely, every pixel
// as stored, pure black included. The see-through one draws as the real host does: pure
// black in an image whose element's image flags have bit 0 set is not drawn, so what was
// drawn beneath it (its parent's face) stays. Its mask marks the pixels no image has drawn
// yet; there it is black and a caller shows a backdrop or a panel. Text is drawn without
// anti-aliasing, as on an 8-bit panel.
#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>

#include "face_match.h"
#include "panel_host.h"
#include "text_helpers.h"

namespace panelhost {
namespace {

// A 32-bit DIB section and its DC, kept for the next canvas of the same size: a frame
// draws many texts into pictures of few sizes, and a section made and freed for each would
// cost more than the text. Each thread keeps its own, as a DC serves one thread at a time.
struct Surface {
    int width = 0, height = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old_bitmap = nullptr;
    void* bits = nullptr;
};

constexpr size_t kept_surfaces = 4, kept_surface_pixels = size_t(1) << 22;
thread_local Surface surfaces[kept_surfaces];  // the most recently used first

void free_surface(Surface& s) {
    if (s.dc && s.old_bitmap) SelectObject(s.dc, s.old_bitmap);
    if (s.bitmap) DeleteObject(s.bitmap);
    if (s.dc) DeleteDC(s.dc);
    s = {};
}

// A surface of that size, first in the list; null when GDI cannot make one.
Surface* surface_of(int width, int height) {
    size_t found = 0;
    while (found < kept_surfaces && !(surfaces[found].dc && surfaces[found].width == width && surfaces[found].height == height))
        ++found;
    if (found == kept_surfaces) {
        found = kept_surfaces - 1;
        free_surface(surfaces[found]);
        Surface& s = surfaces[found];
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first, as in the picture
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        s.dc = CreateCompatibleDC(nullptr);
        if (s.dc) s.bitmap = CreateDIBSection(s.dc, &info, DIB_RGB_COLORS, &s.bits, nullptr, 0);
        if (!s.dc || !s.bitmap || !s.bits) {
            free_surface(s);
            return nullptr;
        }
        s.old_bitmap = SelectObject(s.dc, s.bitmap);
        s.width = width, s.height = height;
    }
    std::rotate(surfaces, surfaces + found, surfaces + found + 1);
    return &surfaces[0];
}

// A GDI drawing surface over a picture: its pixels are copied into a DIB section and
// copied back when the canvas goes away; only those of area where one is given, as the
// drawing is clipped to it. A drawing that fills all of area first needs none copied in.
class Canvas {
public:
    enum class Start { picture, overdrawn };
    explicit Canvas(Picture& picture) : Canvas(picture, RECT{0, 0, picture.width, picture.height}) {}
    Canvas(Picture& picture, RECT area, Start start = Start::picture) : picture_(picture), area_(area) {
        surface_ = surface_of(picture.width, picture.height);
        if (!surface_) return;
        SelectClipRgn(surface_->dc, nullptr);
        IntersectClipRect(surface_->dc, area.left, area.top, area.right, area.bottom);
        if (start == Start::picture) copy_area(static_cast<uint32_t*>(surface_->bits), picture.pixels.data());
    }
    ~Canvas() {
        if (!surface_) return;
        GdiFlush();
        copy_area(picture_.pixels.data(), static_cast<const uint32_t*>(surface_->bits));
        // A picture far larger than a gauge's does not keep its memory.
        if (size_t(surface_->width) * size_t(surface_->height) > kept_surface_pixels) free_surface(*surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    bool ok() const { return surface_ != nullptr; }
    HDC dc() const { return surface_->dc; }

private:
    void copy_area(uint32_t* to, const uint32_t* from) const {
        for (LONG y = std::max<LONG>(area_.top, 0); y < std::min<LONG>(area_.bottom, picture_.height); ++y) {
            const size_t row = size_t(y) * size_t(picture_.width);
            const LONG left = std::max<LONG>(area_.left, 0), right = std::min<LONG>(area_.right, picture_.width);
            if (right > left) memcpy(to + row + left, from + row + left, size_t(right - left) * 4);
        }
    }

    Picture& picture_;
    RECT area_;
    Surface* surface_ = nullptr;
};

double text_seconds = 0;

// Adds the time from its making to its end to text_seconds.
class TextTimer {
public:
    TextTimer() { QueryPerformanceCounter(&start_); }
    ~TextTimer() {
        LARGE_INTEGER end, frequency;
        QueryPerformanceCounter(&end);
        QueryPerformanceFrequency(&frequency);
        text_seconds += double(end.QuadPart - start_.QuadPart) / double(frequency.QuadPart);
    }

private:
    LARGE_INTEGER start_;
};

int CALLBACK note_found(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool face_installed(HDC dc, const std::string& face) {
    if (face.empty() || face.size() >= LF_FACESIZE) return false;
    LOGFONTA wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    memcpy(wanted.lfFaceName, face.c_str(), face.size());
    bool found = false;
    EnumFontFamiliesExA(dc, &wanted, note_found, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The simulator's own readout face, and the segmented face drawn in its place: DSEG14's
// fourteen segments read "SET" and "OFF" as letters, where seven segments cannot. Debian's
// fonts-dseg is seen by Wine through its Z: drive; on Windows the face may be installed
// the usual way.
constexpr const char* simulator_face = "Quartz";
constexpr const char* segmented_face = "DSEG14 Classic";
constexpr const char* segmented_dir = "Z:\\usr\\share\\fonts\\truetype\\dseg\\";
constexpr const char* sans_faces[] = {"Arial", "Liberation Sans", "DejaVu Sans", "Tahoma", "MS Sans Serif"};

bool load_segmented(HDC dc, uint32_t weight) {
    if (face_installed(dc, segmented_face)) return true;
    const std::string file = std::string(segmented_dir) + (weight >= FW_SEMIBOLD ? "DSEG14Classic-Bold.ttf" : "DSEG14Classic-Regular.ttf");
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    return AddFontResourceExA(file.c_str(), FR_PRIVATE, nullptr) > 0 && face_installed(dc, segmented_face);
}

int CALLBACK note_family(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM names) {
    reinterpret_cast<std::vector<std::string>*>(names)->push_back(font->lfFaceName);
    return 1;
}

// Every family GDI offers; under Wine these are the faces fontconfig lists.
std::vector<std::string> installed_faces(HDC dc) {
    LOGFONTA all{};
    all.lfCharSet = DEFAULT_CHARSET;
    std::vector<std::string> names;
    EnumFontFamiliesExA(dc, &all, note_family, reinterpret_cast<LPARAM>(&names), 0);
    return names;
}

HFONT make_font(int height, uint32_t weight, uint32_t char_set, const std::string& face) {
    LOGFONTA lf{};
    lf.lfHeight = height;  // positive: the cell height, so the whole line fits the box
    lf.lfWeight = static_cast<LONG>(weight);
    lf.lfCharSet = static_cast<BYTE>(char_set);
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    memcpy(lf.lfFaceName, face.c_str(), face.size() < LF_FACESIZE ? face.size() : LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

void outline(Picture& picture, int x, int y, int w, int h, uint32_t colour) {
    auto put = [&](int px, int py) {
        if (picture.contains(px, py)) picture.at(px, py) = colour;
    };
    for (int i = x; i < x + w; ++i) put(i, y), put(i, y + h - 1);
    for (int j = y; j < y + h; ++j) put(x, j), put(x + w - 1, j);
}

// Labels go inside their box, clear of its outline, in a small sans face.
void label(HDC dc, HFONT font, int x, int y, int w, int h, const std::string& text, uint32_t colour, UINT flags) {
    RECT inside{x + 2, y + 2, x + w - 2, y + h - 2};
    if (inside.right <= inside.left || inside.bottom <= inside.top) return;
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF));
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &inside, flags | DT_NOPREFIX);
    SelectObject(dc, old);
}

HFONT label_font(HDC dc) {
    std::string face;
    for (const char* f : sans_faces)
        if (face.empty() && face_installed(dc, f)) face = f;
    return make_font(11, FW_NORMAL, DEFAULT_CHARSET, face);
}

}  // namespace

namespace {

void draw_image(GaugePictures& p, InstalledGauge& gauge, const ImageRecord* image, const ELEMENT_HEADER* element, PIXPOINT placeholder_size);
void blit(GaugePictures& p, const Picture& picture, int x0, int y0, bool black_see_through);
bool draw_string(GaugePictures& p, InstalledGauge& gauge, const ELEMENT_STRING* string);
void cover_see_through(GaugePictures& p, int left, int top, int right, int bottom);
std::string choose_face(InstalledGauge& gauge, const ELEMENT_STRING* string);

}  // namespace

namespace {

template <typename T> void add_bytes(std::string& to, const T& value) { to.append(reinterpret_cast<const char*>(&value), sizeof value); }

// Where a plot draws: the whole picture, or only the part in which elements changed.
RECT clip_area;

// Everything the drawing reads of an element, and the part of the picture it may draw in.
std::string element_inputs(InstalledGauge& gauge, ELEMENT_HEADER* element, const ElementState* s) {
    std::string inputs;
    add_bytes(inputs, element);
    add_bytes(inputs, s);
    if (!s) return inputs;
    add_bytes(inputs, element->element_type);
    add_bytes(inputs, element->resource_id);
    add_bytes(inputs, element->position);
    add_bytes(inputs, element->image_flags);
    add_bytes(inputs, s->shown_image);
    for (const ImageRecord* image : s->images) add_bytes(inputs, image);
    if (element->element_type == ELEMENT_TYPE_STRING) {
        const auto* string = reinterpret_cast<const ELEMENT_STRING*>(element);
        add_bytes(inputs, string->box_size);
        add_bytes(inputs, string->text_colour);
        add_bytes(inputs, string->background_colour);
        add_bytes(inputs, string->font_face);
        add_bytes(inputs, string->font_weight);
        add_bytes(inputs, string->char_set);
        add_bytes(inputs, string->draw_text_flags);
        const std::string text = gauge.text_of(string);
        add_bytes(inputs, text.size());
        inputs += text;
    }
    return inputs;
}

Box box_in(int64_t left, int64_t top, int64_t right, int64_t bottom, int width, int height) {
    Box c{int(std::clamp<int64_t>(left, 0, width)), int(std::clamp<int64_t>(top, 0, height)),
          int(std::clamp<int64_t>(right, 0, width)), int(std::clamp<int64_t>(bottom, 0, height))};
    if (c.empty()) c = {};
    return c;
}

// Whether a string element draws its background over the whole of clip_area: its box,
// cut to the picture, holds it, and its flags keep the text inside the box.
bool covers(const ELEMENT_HEADER* element, int width, int height) {
    if (element->element_type != ELEMENT_TYPE_STRING) return false;
    const auto* string = reinterpret_cast<const ELEMENT_STRING*>(element);
    if (string->draw_text_flags & DT_NOCLIP || string->box_size.x <= 0 || string->box_size.y <= 0) return false;
    const int64_t left = element->position.x, top = element->position.y;
    const Box box = box_in(left, top, left + string->box_size.x, top + string->box_size.y, width, height);
    return !box.empty() && box.left <= clip_area.left && box.top <= clip_area.top && box.right >= clip_area.right &&
           box.bottom >= clip_area.bottom;
}

}  // namespace

// A plot draws again only what changed since the last: the part of the picture where an
// element whose inputs changed lay before or lies now, every element drawn clipped to it.
// A different tree or picture size draws everything.
void InstalledGauge::plot_elements(ELEMENT_HEADER* first) {
    if (first != header()->element_list[0]) note("element_list_plot with an element that is not the gauge's first");
    ++drawn_count_;
    const PIXPOINT size = gauge_size();
    const std::vector<ELEMENT_HEADER*> walked = elements_of(first);
    const int width = size.x > 0 ? size.x : 1, height = size.y > 0 ? size.y : 1;
    std::vector<PlottedElement> plotted;
    for (ELEMENT_HEADER* element : walked) {
        const ElementState* s = state(element);
        PlottedElement e{element_inputs(*this, element, s), {}};
        if (s) {
            const int64_t x = element->position.x, y = element->position.y;
            if (element->element_type == ELEMENT_TYPE_STRING) {
                const auto* string = reinterpret_cast<const ELEMENT_STRING*>(element);
                e.area = string->draw_text_flags & DT_NOCLIP ? Box{0, 0, width, height}
                                                              : box_in(x, y, x + string->box_size.x, y + string->box_size.y, width, height);
            } else if (element->element_type == ELEMENT_TYPE_STATIC_IMAGE || element->element_type == ELEMENT_TYPE_ICON) {
                PIXPOINT extent{16, 16};
                if (element == first) extent = size;
                for (const ImageRecord* image : s->images)
                    if (image->loaded) extent = image->size;
                if (const ImageRecord* image = shown_image(element); image && image->loaded) extent = image->size;
                e.area = box_in(x, y, x + extent.x, y + extent.y, width, height);
            }
        }
        plotted.push_back(std::move(e));
    }
    Box dirty{0, 0, width, height};
    if (drawn_count_ > 1 && pictures_.plain.width == width && pictures_.plain.height == height && plotted.size() == plotted_.size()) {
        dirty = {};
        for (size_t i = 0; i < plotted.size(); ++i)
            if (plotted[i].inputs != plotted_[i].inputs) dirty = joined(joined(dirty, plotted[i].area), plotted_[i].area);
    }
    plotted_ = std::move(plotted);
    if (dirty.empty()) return;  // the same pictures again

    GaugePictures& p = pictures_;
    if (p.plain.width != width || p.plain.height != height) {
        p.plain = Picture(width, height);
        p.see_through = p.plain;
        p.mask.assign(p.plain.pixels.size(), 1);
    }
    clip_area = {dirty.left, dirty.top, dirty.right, dirty.bottom};
    // A text box drawn later that covers the whole area with its background leaves nothing
    // of what lies beneath it there, in either picture: drawing starts with it.
    size_t cover = 0;
    for (size_t i = walked.size(); i-- > 1;)
        if (covers(walked[i], width, height) && state(walked[i])) {
            cover = i;
            break;
        }
    // Draws the elements from the one at start on, in the tree's walking order, which is
    // the drawing order: the background, then its children. False when the text box that
    // was to cover the area was not drawn.
    auto draw_from = [&](size_t start) {
        bool covered = true;
        if (start == 0)
            // Nothing is drawn there yet: every pixel shows what lies beneath the gauge.
            for (int y = dirty.top; y < dirty.bottom; ++y) {
                const size_t row = size_t(y) * size_t(width);
                std::fill(&p.plain.pixels[row + dirty.left], &p.plain.pixels[row + dirty.right], 0u);
                std::fill(&p.see_through.pixels[row + dirty.left], &p.see_through.pixels[row + dirty.right], 0u);
                std::fill(&p.mask[row + dirty.left], &p.mask[row + dirty.right], uint8_t(1));
            }
        for (size_t i = start; i < walked.size(); ++i) {
            ELEMENT_HEADER* element = walked[i];
            ElementState* s = state(element);
            if (!s) {
                note("plot of an element that is not installed: skipped");
                continue;
            }
            switch (element->element_type) {
            case ELEMENT_TYPE_STATIC_IMAGE:
                draw_image(p, *this, shown_image(element), element, element == first ? size : PIXPOINT{16, 16});
                break;
            case ELEMENT_TYPE_ICON: {
                // A missing image takes the size of its partner, where that one exists.
                PIXPOINT known{16, 16};
                for (const ImageRecord* image : s->images)
                    if (image->loaded) known = image->size;
                draw_image(p, *this, shown_image(element), element, known);
                break;
            }
            case ELEMENT_TYPE_STRING:
                if (!draw_string(p, *this, reinterpret_cast<const ELEMENT_STRING*>(element)) && start && i == start) covered = false;
                break;
            default:
                break;
            }
        }
        return covered;
    };
    if (!draw_from(cover)) draw_from(0);
    ++picture_version_;
    last_change_ = dirty;
}

namespace {

void draw_image(GaugePictures& p, InstalledGauge& gauge, const ImageRecord* image, const ELEMENT_HEADER* element, PIXPOINT placeholder_size) {
    const int x0 = element->position.x, y0 = element->position.y;
    if (image && image->loaded) return blit(p, image->picture, x0, y0, element->image_flags & 1);
    char text[128];
    snprintf(text, sizeof text, "bitmap %ld not drawable: a %ldx%ld magenta placeholder drawn at (%ld, %ld)",
             static_cast<long>(image ? image->resource_id : element->resource_id), static_cast<long>(placeholder_size.x),
             static_cast<long>(placeholder_size.y), static_cast<long>(x0), static_cast<long>(y0));
    gauge.note(text);
    blit(p, Picture(placeholder_size.x, placeholder_size.y, PLACEHOLDER_COLOUR), x0, y0, false);
}

// Every bitmap reaches the pictures here, clipped to them. Where the element's image flags
// ask for it (bit 0), pure black is not drawn in the see-through picture: the pixel keeps
// what lies beneath, an earlier image or, where nothing was drawn yet, see-through.
void blit(GaugePictures& p, const Picture& picture, int x0, int y0, bool black_see_through) {
    const int left = std::max<int>(clip_area.left - x0, 0), right = std::min<int>(picture.width, clip_area.right - x0);
    const int top = std::max<int>(clip_area.top - y0, 0), bottom = std::min<int>(picture.height, clip_area.bottom - y0);
    if (right <= left) return;
    const size_t n = size_t(right - left);
    for (int y = top; y < bottom; ++y) {
        const uint32_t* from = &picture.pixels[size_t(y) * size_t(picture.width)];
        const ptrdiff_t row = ptrdiff_t(y0 + y) * p.plain.width + x0;
        uint32_t* plain = p.plain.pixels.data() + row;
        uint32_t* see_through = p.see_through.pixels.data() + row;
        uint8_t* mask = p.mask.data() + row;
        memcpy(plain + left, from + left, n * 4);
        if (!black_see_through) {
            memcpy(see_through + left, from + left, n * 4);
            memset(mask + left, 0, n);
            continue;
        }
        for (int x = left; x < right; ++x) {
            const uint32_t colour = from[x];
            if (colour == 0) continue;
            see_through[x] = colour;
            mask[x] = 0;
        }
    }
}

// A text box is drawn opaquely into the plain picture; the see-through one takes the box
// from it as drawn.
void cover_see_through(GaugePictures& p, int left, int top, int right, int bottom) {
    const int x0 = std::max(left, 0), x1 = std::min(right, p.plain.width);
    if (x1 <= x0) return;
    for (int y = std::max(top, 0); y < std::min(bottom, p.plain.height); ++y) {
        const size_t row = size_t(y) * size_t(p.plain.width) + size_t(x0);
        memcpy(&p.see_through.pixels[row], &p.plain.pixels[row], size_t(x1 - x0) * 4);
        memset(&p.mask[row], 0, size_t(x1 - x0));
    }
}

std::string choose_face(InstalledGauge& gauge, const ELEMENT_STRING* string) {
    std::map<std::string, std::string>& faces = gauge.panel().faces;
    const std::string asked(string->font_face, strnlen(string->font_face, sizeof string->font_face));
    if (auto known = faces.find(asked); known != faces.end()) return known->second;
    HDC dc = CreateCompatibleDC(nullptr);
    std::string used;
    if (face_installed(dc, asked)) {
        used = asked;
    } else if (asked == simulator_face && load_segmented(dc, string->font_weight)) {
        used = segmented_face;
        gauge.note("no '" + asked + "' face installed: text drawn in the segmented face '" + used + "'");
    } else {
        used = nearest_face(asked, installed_faces(dc));
        gauge.note("no '" + asked + "' face installed" +
                   (asked == simulator_face ? std::string(" and no segmented face (Debian: fonts-dseg)") : std::string()) +
                   (used.empty() ? std::string(": text drawn in the default face, as no text face is installed")
                                 : ": text drawn in '" + used + "', the nearest installed face"));
    }
    DeleteDC(dc);
    return faces[asked] = used;
}

// A string element's text, fitted to its box and drawn into the picture: the one place
// text is drawn. False where nothing could be drawn (an empty box, no drawing surface).
bool draw_string(GaugePictures& p, InstalledGauge& gauge, const ELEMENT_STRING* string) {
    Picture& picture = p.plain;
    const ELEMENT_HEADER& e = string->header;
    if (string->box_size.x <= 0 || string->box_size.y <= 0) {
        gauge.note("string element with an empty box: not drawn");
        return false;
    }
    // The box in 64 bits, so that no corner wraps, cut to the picture where it reaches past
    // it: the text is fitted to what can show, in bounded time whatever the box's size.
    const int64_t left = e.position.x, top = e.position.y;
    const int64_t right = left + string->box_size.x, bottom = top + string->box_size.y;
    if (left < 0 || top < 0 || right > picture.width || bottom > picture.height) {
        char text[160];
        snprintf(text, sizeof text, "string box %ldx%ld at (%ld, %ld) reaches past the %dx%d picture: cut to it",
                 static_cast<long>(string->box_size.x), static_cast<long>(string->box_size.y), static_cast<long>(left),
                 static_cast<long>(top), picture.width, picture.height);
        gauge.note(text);
    }
    RECT box{LONG(std::max<int64_t>(left, 0)), LONG(std::max<int64_t>(top, 0)), LONG(std::min<int64_t>(right, picture.width)),
             LONG(std::min<int64_t>(bottom, picture.height))};
    if (box.right <= box.left || box.bottom <= box.top) return false;
    RECT shown_part;
    if (!IntersectRect(&shown_part, &box, &clip_area)) return true;  // drawn before, unchanged
    const int box_width = box.right - box.left;
    // The text ends at its character count, a null byte or the end of the host's buffer.
    const std::string shown = gauge.text_of(string);
    const char* text = shown.c_str();
    const size_t length = shown.size();

    const std::string face = choose_face(gauge, string);
    {
        // Copies the text into the picture as it goes away: only where the text may draw,
        // its box unless its flags let it draw past it.
        // Inside the box, the box's background covers what was there.
        const bool past_box = string->draw_text_flags & DT_NOCLIP;
        Canvas canvas(picture, past_box ? clip_area : shown_part, past_box ? Canvas::Start::picture : Canvas::Start::overdrawn);
        if (!canvas.ok()) {
            gauge.note("no drawing surface for the text: not drawn");
            return false;
        }
        const TextTimer timer;  // GDI's work alone, not the copies in and out of the canvas
        HDC dc = canvas.dc();
        HBRUSH background = CreateSolidBrush(string->background_colour);
        FillRect(dc, &box, background);
        DeleteObject(background);

        // The font fills the box's height, made smaller only where the text would not fit its width.
        int height = box.bottom - box.top;
        HFONT font = nullptr;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (font) DeleteObject(font);
            font = make_font(height, string->font_weight, string->char_set, face);
            HGDIOBJ old = SelectObject(dc, font);
            RECT need{0, 0, 0, 0};
            DrawTextA(dc, text, static_cast<int>(length), &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
            if (need.right <= box_width || height <= 4) break;
            height = std::max(4, static_cast<int>(int64_t(height) * box_width / need.right) - (attempt ? 1 : 0));
        }
        HGDIOBJ old = SelectObject(dc, font);
        char used_face[LF_FACESIZE] = {};
        GetTextFaceA(dc, sizeof used_face, used_face);
        gauge.set_text_face(used_face);
        SetTextColor(dc, string->text_colour);
        SetBkColor(dc, string->background_colour);
        SetBkMode(dc, TRANSPARENT);
        DrawTextA(dc, text, static_cast<int>(length), &box, string->draw_text_flags);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    cover_see_through(p, shown_part.left, shown_part.top, shown_part.right, shown_part.bottom);
    return true;
}

}  // namespace

double text_drawing_seconds() { return text_seconds; }

void outline_labelled(Picture& picture, int x, int y, int w, int h, const std::string& text, uint32_t colour) {
    outline(picture, x, y, w, h, colour);
    Canvas canvas(picture);
    if (!canvas.ok()) return;
    HFONT font = label_font(canvas.dc());
    label(canvas.dc(), font, x, y, w, h, text, colour, DT_LEFT | DT_TOP | DT_SINGLELINE);
    DeleteObject(font);
}

Picture overlay(InstalledGauge& gauge) { return overlay(gauge, gauge.picture()); }

Picture overlay(InstalledGauge& gauge, Picture picture) {
    if (picture.pixels.empty()) return picture;
    struct Label {
        int x, y, w, h;
        std::string text;
        uint32_t colour;
        UINT flags;
    };
    std::vector<Label> labels;
    for (ELEMENT_HEADER* e : gauge.elements()) {
        if (e->element_type == ELEMENT_TYPE_STRING) {
            const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
            labels.push_back({e->position.x, e->position.y, s->box_size.x, s->box_size.y,
                              "text " + std::to_string(s->box_size.x) + "x" + std::to_string(s->box_size.y),
                              OVERLAY_TEXT_COLOUR, DT_LEFT | DT_TOP | DT_SINGLELINE});
        } else if (e->element_type == ELEMENT_TYPE_ICON) {
            if (const ImageRecord* image = gauge.shown_image(e); image && image->loaded)
                labels.push_back({e->position.x, e->position.y, image->size.x, image->size.y,
                                  "icon " + hex(static_cast<uint32_t>(image->resource_id)), OVERLAY_IMAGE_COLOUR,
                                  DT_LEFT | DT_TOP | DT_SINGLELINE});
        }
    }
    for (const MouseList& m : gauge.registered_mouse_lists())
        walk_mouse_list(gauge.map(), m.list, [&](const MouseEntry& e) {
            const MOUSERECT& r = *e.rect;
            if (r.rect_type == MOUSE_RECT_END || r.width <= 0 || r.height <= 0) return;
            std::string text = "#" + std::to_string(e.index + 1);
            if (r.event_id) text += "\n" + hex(r.event_id);
            if (r.cursor != -1) text += "\ncur " + std::to_string(r.cursor);
            if (r.help_id) text += "\nhelp " + hex(r.help_id);
            labels.push_back({r.x, r.y, r.width, r.height, text, OVERLAY_MOUSE_COLOUR, DT_CENTER | DT_TOP});
        });
    for (const Label& l : labels) outline(picture, l.x, l.y, l.w, l.h, l.colour);
    {
        Canvas canvas(picture);  // copies the labels back into the picture as it goes away
        if (canvas.ok()) {
            HFONT font = label_font(canvas.dc());
            for (const Label& l : labels) label(canvas.dc(), font, l.x, l.y, l.w, l.h, l.text, l.colour, l.flags);
            DeleteObject(font);
        }
    }
    return picture;
}

}  // namespace panelhost
