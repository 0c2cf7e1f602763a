// Writes the window's icon as the PNG file the desktop's icon theme takes, so
// that the menu shows the very picture the window's title bar does.
//   icon_png ICON.xpm OUT.png
#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_png ICON OUT.png\n");
    return 2;
  }
  const QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull()) {
    std::fprintf(stderr, "icon_png: cannot read '%s'\n", argv[1]);
    return 1;
  }
  if (!icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "icon_png: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
