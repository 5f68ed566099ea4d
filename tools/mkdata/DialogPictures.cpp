// The start-up dialogs' pictures, named by their resource number under
// "misc\dialogs\": 118 (the launcher's picture) and the soldier (128..137)
// and face (138, 139, 141..164) previews, each a flat colour of its own with
// its number drawn in black.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

// 3 x 5 digits, one row a byte (bit 2 = left column).
const uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void DrawNumber(Image& img, int number, int x0, int y0, int scale) {
    const std::string text = std::to_string(number);
    for (size_t i = 0; i < text.size(); ++i)
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (kDigits[text[i] - '0'][row] & (4 >> col))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const int x = x0 + (static_cast<int>(i) * 4 + col) * scale + dx;
                            const int y = y0 + row * scale + dy;
                            if (x < img.w && y < img.h) img.at(x, y) = Rgba{0, 0, 0, 255};
                        }
}

void WritePreview(int resource, int w, int h) {
    Image img(w, h, PreviewColour(resource));
    DrawNumber(img, resource, 4, 4, 3);
    WriteOut("misc\\dialogs\\" + std::to_string(resource) + ".bmp", EncodeBmp(img));
}

// A file of a Debian package, copied as it is; false when it cannot be read.
bool CopyPackageFile(const std::string& from, const std::string& gamePath) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkdata: cannot read %s\n", from.c_str());
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return WriteOut(gamePath, bytes.str());
}

}  // namespace

Rgba PreviewColour(int resource) {
    return Rgba{static_cast<uint8_t>(40 + (resource * 53) % 200), static_cast<uint8_t>(40 + (resource * 97) % 200),
                static_cast<uint8_t>(40 + (resource * 29) % 200), 255};
}

void MakeDialogPictures() {
    MakeFolder("misc\\dialogs");
    // 118: a sky over a field, with a dark band (the launcher's picture).
    Image title(360, 280);
    for (int y = 0; y < title.h; ++y)
        for (int x = 0; x < title.w; ++x) {
            const uint8_t shade = static_cast<uint8_t>(60 + 120 * y / title.h);
            title.at(x, y) = y < 180 ? Rgba{shade, static_cast<uint8_t>(shade + 40), 220, 255}
                                     : Rgba{70, static_cast<uint8_t>(90 + (x * 7 + y * 3) % 40), 40, 255};
            if (y >= 120 && y < 140) title.at(x, y) = Rgba{30, 30, 30, 255};
        }
    WriteOut("misc\\dialogs\\118.bmp", EncodeBmp(title));
    for (int s = 128; s <= 137; ++s) WritePreview(s, 86, 182);
    WritePreview(138, 86, 93);
    WritePreview(139, 86, 93);
    for (int f = 141; f <= 164; ++f) WritePreview(f, 86, 93);
    // The dialogs' font, DejaVu Sans from fonts-dejavu-core, whose licence
    // lets it be copied unchanged with its notice beside it.
    CopyPackageFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "misc\\dialogs\\DejaVuSans.ttf");
    CopyPackageFile("/usr/share/doc/fonts-dejavu-core/copyright", "misc\\dialogs\\DejaVuSans-licence.txt");
}

}  // namespace mkdata
