// The pictures of component trees and of the component popup menu, drawn here at any
// size rather than shipped: a check box in three states, the same with a lock, a red
// cross, and a drive. Shapes are laid out on a 16-unit grid and drawn with smoothed
// edges into a 32-bit bitmap with premultiplied alpha.
#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zev::win32 {

namespace {

struct Colour {
    uint8_t r, g, b;
};

constexpr Colour kFrame{0x6B, 0x6B, 0x6B};
constexpr Colour kBox{0xFF, 0xFF, 0xFF};
constexpr Colour kLockedBox{0xE6, 0xE6, 0xE6};
constexpr Colour kMark{0x1E, 0x7B, 0x34};
constexpr Colour kPartial{0x2E, 0x6F, 0xC0};
constexpr Colour kCross{0xD1, 0x24, 0x24};
constexpr Colour kLockBody{0xE0, 0xA8, 0x1E};
constexpr Colour kLockEdge{0x7A, 0x55, 0x08};
constexpr Colour kDrive{0xB8, 0xBE, 0xC6};
constexpr Colour kDriveEdge{0x4A, 0x52, 0x5C};
constexpr Colour kLight{0x2E, 0xC4, 0x4A};

class Canvas {
public:
    explicit Canvas(int size) : size_(size), scale_(size / 16.0), pixels_(static_cast<size_t>(size) * size, 0) {}

    // A filled rectangle in grid units, edges included.
    void Fill(double left, double top, double right, double bottom, Colour colour) {
        Shade(colour, [&](double x, double y) {
            const double inside_x = std::min(x - left, right - x);
            const double inside_y = std::min(y - top, bottom - y);
            return std::min(inside_x, inside_y);
        });
    }
    // A rectangle's outline of the given width.
    void Frame(double left, double top, double right, double bottom, double width, Colour colour) {
        Fill(left, top, right, top + width, colour);
        Fill(left, bottom - width, right, bottom, colour);
        Fill(left, top, left + width, bottom, colour);
        Fill(right - width, top, right, bottom, colour);
    }
    // A filled disc around a grid point.
    void Disc(double centre_x, double centre_y, double radius, Colour colour) {
        Shade(colour, [&](double x, double y) {
            const double dx = x - centre_x;
            const double dy = y - centre_y;
            return radius - std::sqrt(dx * dx + dy * dy);
        });
    }
    // A line of the given width between two grid points.
    void Line(double x1, double y1, double x2, double y2, double width, Colour colour) {
        Shade(colour, [&](double x, double y) {
            const double dx = x2 - x1;
            const double dy = y2 - y1;
            const double length = dx * dx + dy * dy;
            double t = length > 0 ? ((x - x1) * dx + (y - y1) * dy) / length : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double px = x1 + t * dx - x;
            const double py = y1 + t * dy - y;
            return width / 2 - std::sqrt(px * px + py * py);
        });
    }

    HBITMAP Bitmap() const {
        void* bits = nullptr;
        HBITMAP bitmap = CreateTopDownBitmap(nullptr, size_, size_, &bits);
        if (bitmap && bits) std::copy(pixels_.begin(), pixels_.end(), static_cast<uint32_t*>(bits));
        return bitmap;
    }

private:
    // Paints every pixel by its coverage: the shape's signed distance (in grid units) at
    // the pixel's centre, scaled to pixels, plus one half, held to 0..1.
    template <typename Coverage>
    void Shade(Colour colour, Coverage coverage) {
        for (int py = 0; py < size_; ++py) {
            for (int px = 0; px < size_; ++px) {
                const double x = (px + 0.5) / scale_;
                const double y = (py + 0.5) / scale_;
                const double amount = std::clamp(coverage(x, y) * scale_ + 0.5, 0.0, 1.0);
                if (amount <= 0) continue;
                Blend(pixels_[static_cast<size_t>(py) * size_ + px], colour, amount);
            }
        }
    }
    static void Blend(uint32_t& pixel, Colour colour, double amount) {
        const auto channel = [&](int shift, uint8_t value) {
            const double below = (pixel >> shift) & 0xFF;
            return static_cast<uint32_t>(std::lround(value * amount + below * (1 - amount))) << shift;
        };
        pixel = channel(24, 0xFF) | channel(16, colour.r) | channel(8, colour.g) | channel(0, colour.b);
    }

    int size_;
    double scale_;
    std::vector<uint32_t> pixels_;
};

void Box(Canvas& canvas, Colour inside) {
    canvas.Fill(1, 1, 14, 14, inside);
    canvas.Frame(1, 1, 14, 14, 1, kFrame);
}

void CheckMark(Canvas& canvas) {
    canvas.Line(4, 7.5, 6.5, 10, 1.8, kMark);
    canvas.Line(6.5, 10, 11, 4.5, 1.8, kMark);
}

void Lock(Canvas& canvas) {
    canvas.Frame(10, 6, 14, 11, 1, kLockEdge);
    canvas.Fill(8, 10, 16, 16, kLockBody);
    canvas.Frame(8, 10, 16, 16, 1, kLockEdge);
}

void Cross(Canvas& canvas, double left, double top, double right, double bottom) {
    canvas.Line(left, top, right, bottom, 2.2, kCross);
    canvas.Line(right, top, left, bottom, 2.2, kCross);
}

void Drive(Canvas& canvas, double top) {
    canvas.Fill(1, top, 15, top + 6, kDrive);
    canvas.Frame(1, top, 15, top + 6, 1, kDriveEdge);
    canvas.Fill(11, top + 2.5, 13, top + 4, kLight);
}

// A small tree of parts: a stem with two branches.
void Parts(Canvas& canvas) {
    canvas.Line(2.5, 1.5, 2.5, 7.5, 1, kDriveEdge);
    canvas.Line(2.5, 3.5, 6, 3.5, 1, kDriveEdge);
    canvas.Line(2.5, 7, 6, 7, 1, kDriveEdge);
}

constexpr Colour kBadge{0x1F, 0x6F, 0xC5};
constexpr Colour kBadgeEdge{0xFF, 0xFF, 0xFF};
constexpr Colour kSymbol{0xFF, 0xFF, 0xFF};

}  // namespace

// The overlay: a blue badge with a white arrow pointing down into a tray (installing);
// the thumbnail button: a blue badge with a white "i" (about).
HBITMAP EnginePictureBitmap(EnginePicture picture, int size) {
    Canvas canvas(std::max(size, 8));
    canvas.Disc(8, 8, 7.8, kBadgeEdge);
    canvas.Disc(8, 8, 6.8, kBadge);
    switch (picture) {
        case EnginePicture::TaskbarOverlay:
            canvas.Line(8, 3.5, 8, 9.5, 1.8, kSymbol);
            canvas.Line(5, 7, 8, 10, 1.8, kSymbol);
            canvas.Line(11, 7, 8, 10, 1.8, kSymbol);
            canvas.Fill(4.5, 11.3, 11.5, 12.5, kSymbol);
            break;
        case EnginePicture::AboutButton:
            canvas.Disc(8, 4.8, 1.2, kSymbol);
            canvas.Fill(7, 7, 9, 12, kSymbol);
            break;
    }
    return canvas.Bitmap();
}

HBITMAP NodePictureBitmap(NodeImage image, int size) {
    Canvas canvas(std::max(size, 8));
    switch (image) {
        case NodeImage::Unchecked: Box(canvas, kBox); break;
        case NodeImage::Checked:
            Box(canvas, kBox);
            CheckMark(canvas);
            break;
        case NodeImage::Partial:
            Box(canvas, kBox);
            canvas.Fill(4, 4, 11, 11, kPartial);
            break;
        case NodeImage::LockedChecked:
            Box(canvas, kLockedBox);
            CheckMark(canvas);
            Lock(canvas);
            break;
        case NodeImage::LockedUnchecked:
            Box(canvas, kLockedBox);
            Lock(canvas);
            break;
        case NodeImage::Unavailable: Cross(canvas, 3, 3, 13, 13); break;
        case NodeImage::UnavailableWithParts:
            Parts(canvas);
            Cross(canvas, 6, 6, 14, 14);
            break;
        case NodeImage::InstallLocal: Drive(canvas, 5); break;
        case NodeImage::InstallEntire:
            Parts(canvas);
            Drive(canvas, 8.5);
            break;
        case NodeImage::None: break;
    }
    return canvas.Bitmap();
}

}  // namespace zev::win32
