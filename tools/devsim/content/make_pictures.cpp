// devsim_pictures: writes the suite's data folder for the simulator's content
// set: a labelled picture for every picture name the menu uses and a short
// description of every vehicle and control unit, where the starters look for
// them (under <data>/Starter):
//
//   Pictures/L1/<logo>.jpg, _CarTyp0.jpg .. _CarTyp8.jpg   makers and vehicle kinds
//   Pictures/L2/<photo>.jpg                                vehicles
//   Pictures/Connectors/<connector>.jpg                    diagnostic connectors
//   Pictures/Cables/<cable>.jpg, Pictures/Cables_BW/...    cables (colour and the black-and-white edition)
//   Pictures/Data/<Kind>Top.jpg, <Kind>Side.jpg (and .JPG) vehicle outlines
//   Pictures/ECU/<picture>.jpg                             control units
//   Description/Car/<description>.htm, default.htm,      vehicles (a vehicle's description
//     defaultMK.htm, defaultBW.htm                          name defaults to "car" + its key in hex)
//   Description/ECU/<picture>.htm                          control units (by their picture name)
//
// Usage: devsim_pictures --content DIR --out DATA_DIR
// The pictures are drawings, not photographs: they show what each file is, so
// that the windows can be seen and tested with every picture in place.
#include "tools/devsim/content.h"
#include "platform/codepage.h"
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace {

using devsim::ContentSet;

// Outline name of a vehicle kind (the starters pick the outline files by it).
QString KindName(int kind)
{
    // Maps the vehicle kind numbers that have their own outline to the outline's name. Kind 1, and
    // any number not listed, falls through to the default name returned below.
    static const std::map<int, const char*> names = {{2, "PickUp"}, {3, "Dod"},  {4, "Nakl"},     {5, "Truck"},
                                                     {6, "Moto"},   {7, "Naves"}, {8, "Bus"},      {9, "Tractor"},
                                                     {10, "Harvester"}, {11, "Motor"}};
    const auto it = names.find(kind);
    return QLatin1String(it == names.end() ? "Osb" : it->second);
}

// Derives a stable colour from a name's hash: the hue is the hash mod 360, the saturation lies in
// 90..169 and the value is fixed at 200. The same name always gets the same colour in a run, so a
// manufacturer's logo ring and its canvas tint match.
QColor ColourOf(const QString& name)
{
    const uint h = qHash(name);
    return QColor::fromHsv(static_cast<int>(h % 360), 90 + static_cast<int>((h >> 9) % 80), 200);
}

// Writes a JPEG at quality 85 through QSaveFile, which replaces the target only on commit(). A
// failed open, encode or commit leaves no half-written file and sets the error to the path.
bool Save(const QImage& image, const QString& path, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !image.save(&f, "JPG", 85) || !f.commit()) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// Writes the text as Windows-1250 bytes, the charset that Html() declares in its meta tag, so the
// encoding and the declaration agree.
bool SaveText(const QString& text, const QString& path, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(platform::ToCp1250(text)) < 0 || !f.commit()) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// A picture file name from the content: one plain name component.
bool PlainName(const QString& n)
{
    // Accepts only one path component: it rejects empty names, either slash, "." and "..". A
    // content name therefore cannot place a file outside its picture folder, and a vehicle or unit
    // without a usable name is simply skipped by the callers.
    return !n.isEmpty() && !n.contains(QLatin1Char('/')) && !n.contains(QLatin1Char('\\')) && n != QLatin1String(".") &&
           n != QLatin1String("..");
}

// Draws the bold caption in a band one eighth of the rect high, starting a quarter of the height
// above its bottom. An optional smaller line goes directly below it. For the 120×120 category
// icons, the font starts at 13 px and the band starts at y 89 and is 15 px high.
void Caption(QPainter& p, const QRect& r, const QString& big, const QString& small = {})
{
    p.setPen(Qt::black);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(10, r.height() / 9));
    f.setBold(true);
    // Shrinks the font one pixel at a time until the caption fits within the width less an 8 px
    // margin, stopping at 8 px. A very long name may still overflow at that floor.
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(big) > r.width() - 8)
        f.setPixelSize(f.pixelSize() - 1);   // a long name in a smaller font
    p.setFont(f);
    const QRect top(r.left(), r.bottom() - r.height() / 4, r.width(), r.height() / 8);
    p.drawText(top, Qt::AlignCenter | Qt::TextSingleLine, big);
    if (!small.isEmpty()) {
        f.setBold(false);
        f.setPixelSize(std::max(9, r.height() / 14));
        p.setFont(f);
        p.drawText(QRect(r.left(), top.bottom(), r.width(), r.height() / 8), Qt::AlignCenter | Qt::TextSingleLine, small);
    }
}

// Fills the whole image with a vertical gradient from white at the top to a lightened tint at the
// bottom. Every picture starts from this, so none shows uninitialised RGB32 pixels.
QImage Canvas(int w, int h, const QColor& tint)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, tint.lighter(150));
    p.fillRect(img.rect(), g);
    return img;
}

// A vehicle of a kind seen from the side, drawn into r.
void DrawSide(QPainter& p, int kind, const QRectF& r, const QColor& body)
{
    // Shapes are placed as fractions of r, so the same drawing serves the 100×60 icons and the
    // 380×220 outlines. The wheel lambda puts the tyre's bottom on r's bottom edge and restores
    // the body brush afterwards, so later shapes are not drawn in tyre grey.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(body);
    const double x = r.left(), y = r.top(), w = r.width(), h = r.height();
    auto wheel = [&](double cx, double rad) {
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QPointF(cx, y + h - rad), rad, rad);
        p.setBrush(QColor(180, 180, 180));
        p.drawEllipse(QPointF(cx, y + h - rad), rad * 0.45, rad * 0.45);
        p.setBrush(body);
    };
    QPainterPath path;
    // Kinds with a shape of their own return early. Kinds 1, 2 and 3, and any other number (kind 0
    // included), fall through to the car profile after the switch.
    switch (kind) {
    case 6:   // motorcycle
        p.drawLine(QPointF(x + w * 0.2, y + h * 0.75), QPointF(x + w * 0.45, y + h * 0.45));
        p.drawRoundedRect(QRectF(x + w * 0.35, y + h * 0.42, w * 0.3, h * 0.16), 6, 6);
        p.drawLine(QPointF(x + w * 0.75, y + h * 0.75), QPointF(x + w * 0.7, y + h * 0.3));
        wheel(x + w * 0.2, h * 0.22);
        wheel(x + w * 0.8, h * 0.22);
        return;
    case 4:
    case 5:   // lorry, truck
        p.drawRect(QRectF(x + w * 0.05, y + h * 0.25, w * 0.22, h * 0.55));
        p.drawRect(QRectF(x + w * 0.3, y + h * (kind == 5 ? 0.55 : 0.15), w * 0.65, h * (kind == 5 ? 0.25 : 0.65)));
        wheel(x + w * 0.16, h * 0.13);
        wheel(x + w * 0.68, h * 0.13);
        wheel(x + w * 0.84, h * 0.13);
        return;
    case 7:   // trailer
        p.drawRect(QRectF(x + w * 0.05, y + h * 0.15, w * 0.9, h * 0.62));
        wheel(x + w * 0.7, h * 0.13);
        wheel(x + w * 0.85, h * 0.13);
        return;
    case 8:   // bus
        p.drawRoundedRect(QRectF(x + w * 0.03, y + h * 0.2, w * 0.94, h * 0.6), 10, 10);
        p.setBrush(QColor(200, 230, 250));
        for (int i = 0; i < 7; ++i)
            p.drawRect(QRectF(x + w * (0.08 + i * 0.125), y + h * 0.28, w * 0.1, h * 0.18));
        p.setBrush(body);
        wheel(x + w * 0.18, h * 0.13);
        wheel(x + w * 0.8, h * 0.13);
        return;
    case 9:
    case 10:   // tractor, harvester
        p.drawRect(QRectF(x + w * 0.1, y + h * 0.45, w * 0.6, h * 0.25));
        p.drawRect(QRectF(x + w * 0.5, y + h * 0.12, w * 0.25, h * 0.33));
        if (kind == 10)
            p.drawRect(QRectF(x + w * 0.0, y + h * 0.6, w * 0.12, h * 0.3));
        wheel(x + w * 0.25, h * 0.16);
        wheel(x + w * 0.72, h * 0.26);
        return;
    case 11:   // engine
        p.drawRect(QRectF(x + w * 0.2, y + h * 0.3, w * 0.6, h * 0.45));
        p.drawRect(QRectF(x + w * 0.3, y + h * 0.15, w * 0.4, h * 0.15));
        return;
    default:
        break;
    }
    // car, pick-up, van
    const double roof = kind == 3 ? 0.12 : 0.3;
    path.moveTo(x + w * 0.03, y + h * 0.8);
    path.lineTo(x + w * 0.03, y + h * 0.55);
    path.lineTo(x + w * (kind == 3 ? 0.12 : 0.22), y + h * 0.5);
    path.lineTo(x + w * (kind == 3 ? 0.2 : 0.32), y + h * roof);
    path.lineTo(x + w * (kind == 2 ? 0.55 : 0.72), y + h * roof);
    if (kind == 2) {
        path.lineTo(x + w * 0.6, y + h * 0.5);
        path.lineTo(x + w * 0.97, y + h * 0.5);
    } else {
        path.lineTo(x + w * (kind == 3 ? 0.97 : 0.85), y + h * (kind == 3 ? 0.12 : 0.5));
        path.lineTo(x + w * 0.97, y + h * 0.55);
    }
    path.lineTo(x + w * 0.97, y + h * 0.8);
    path.closeSubpath();
    p.drawPath(path);
    wheel(x + w * 0.2, h * 0.14);
    wheel(x + w * 0.8, h * 0.14);
}

// A vehicle seen from above.
void DrawTop(QPainter& p, int kind, const QRectF& r, const QColor& body)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(body);
    // The half-length of the body as a fraction of r's height: 0.1 for a motorcycle, 0.42 for
    // lorries, trucks, trailers and buses, and 0.36 for the rest. The body is centred vertically
    // in r.
    const double len = kind == 6 ? 0.1 : (kind == 4 || kind == 5 || kind == 7 || kind == 8) ? 0.42 : 0.36;
    const QRectF b(r.left() + r.width() * 0.04, r.center().y() - r.height() * len, r.width() * 0.92, r.height() * len * 2);
    p.drawRoundedRect(b, kind == 6 ? 20 : 12, kind == 6 ? 20 : 12);
    // Motorcycles, trailers and engines get no windscreen band.
    if (kind != 6 && kind != 7 && kind != 11) {
        p.setBrush(QColor(200, 230, 250));
        p.drawRoundedRect(QRectF(b.left() + b.width() * 0.25, b.top() + b.height() * 0.12, b.width() * 0.1, b.height() * 0.76), 4, 4);
    }
}

// Holds the output folder and the message of the first write that failed. files counts every write
// attempted, including a failing one, because the count is raised before saving.
struct Writer {
    QString out;        // the data folder
    QString error;
    int files = 0;

    QString dir(const QString& sub)
    {
        // Every file goes under <out>/Starter/<sub>. mkpath runs on each call and its result is
        // not checked, so a folder that cannot be made shows up as the save error for the file.
        const QString d = out + QStringLiteral("/Starter/") + sub;
        QDir().mkpath(d);
        return d + QLatin1Char('/');
    }
    bool image(const QString& sub, const QString& name, const QImage& img)
    {
        ++files;
        return Save(img, dir(sub) + name, &error);
    }
    bool text(const QString& sub, const QString& name, const QString& t)
    {
        ++files;
        return SaveText(t, dir(sub) + name, &error);
    }
};

// Each line is HTML-escaped into its own paragraph. The title fills both %1 places. The
// two-argument arg() substitutes in one pass, so a "%1" inside the body text is not replaced
// again.
QString Html(const QString& title, const QStringList& lines)
{
    QString body;
    for (const QString& l : lines)
        body += QStringLiteral("<p>") + l.toHtmlEscaped() + QStringLiteral("</p>\n");
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">"
                          "<title>%1</title></head><body><h2>%1</h2>\n%2</body></html>\n")
        .arg(title.toHtmlEscaped(), body);
}

bool WriteAll(const ContentSet& set, Writer& w)
{
    // The nine category pictures _CarTyp0.._CarTyp8. Each shows the side outline of the kind at
    // the same position in kindIcons. The last one uses kind 0, which DrawSide draws as a car.
    static const char* const kindCaptions[9] = {"Cars, pick-ups", "Vans", "Lorries, trucks", "Trailers", "Buses",
                                                "Motorcycles", "Agricultural", "Engines", "Other"};
    static const int kindIcons[9] = {1, 3, 5, 7, 8, 6, 9, 11, 0};
    for (int n = 0; n < 9; ++n) {
        QImage img = Canvas(120, 120, QColor(120, 160, 200));
        QPainter p(&img);
        DrawSide(p, kindIcons[n], QRectF(10, 15, 100, 60), QColor(120, 160, 200));
        Caption(p, img.rect(), QString::fromLatin1(kindCaptions[n]));
        p.end();
        if (!w.image(QStringLiteral("Pictures/L1"), QStringLiteral("_CarTyp%1.jpg").arg(n), img))
            return false;
    }
    // Outlines of every kind, for both starters' spellings.
    for (int kind = 1; kind <= 11; ++kind) {
        for (const bool top : {true, false}) {
            QImage img(400, 300, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            if (top)
                DrawTop(p, kind, QRectF(10, 10, 380, 280), QColor(235, 235, 235));
            else
                DrawSide(p, kind, QRectF(10, 40, 380, 220), QColor(235, 235, 235));
            p.end();
            const QString base = KindName(kind) + (top ? QStringLiteral("Top") : QStringLiteral("Side"));
            if (!w.image(QStringLiteral("Pictures/Data"), base + QStringLiteral(".jpg"), img) ||
                !w.image(QStringLiteral("Pictures/Data"), base + QStringLiteral(".JPG"), img))
                return false;
        }
    }
    // Units are grouped by picture name so that units sharing one picture produce a single picture
    // and a single description page listing all of them.
    std::set<QString> connectors, cables;
    std::map<QString, std::vector<const devsim::UnitContent*>> unitPictures;
    for (const auto& u : set.units)
        if (PlainName(u.picture))
            unitPictures[u.picture].push_back(&u);
    // A photo that several vehicles name shows none of them in particular:
    // it is drawn once, under its manufacturer's name alone.
    std::map<QString, int> photoUses;
    // Counts how many vehicles name each photo before drawing, so the first vehicle to reach a
    // shared photo already knows it is shared.
    for (const auto& m : set.manufacturers)
        for (const auto& v : m.vehicles)
            if (PlainName(v.photo))
                ++photoUses[v.photo];
    std::set<QString> photosDrawn;
    for (const auto& m : set.manufacturers) {
        if (PlainName(m.logo)) {
            QImage img = Canvas(120, 120, ColourOf(m.name));
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(ColourOf(m.name));
            p.setPen(QPen(ColourOf(m.name).darker(160), 3));
            p.drawEllipse(QRectF(30, 12, 60, 60));
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setPixelSize(34);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(30, 12, 60, 60), Qt::AlignCenter, m.name.left(1));
            Caption(p, img.rect(), m.name);
            p.end();
            if (!w.image(QStringLiteral("Pictures/L1"), m.logo + QStringLiteral(".jpg"), img))
                return false;
        }
        // A vehicle without a plain photo name is skipped after its connector and cable are
        // collected, so it also gets no description page.
        for (const auto& v : m.vehicles) {
            if (PlainName(v.connector))
                connectors.insert(v.connector);
            if (PlainName(v.cable))
                cables.insert(v.cable);
            if (!PlainName(v.photo))
                continue;
            // Empty only when both years are empty. If just one is given, the other side of " - "
            // stays blank, for example "2004 - ".
            const QString years = v.period1.isEmpty() && v.period2.isEmpty()
                                      ? QString()
                                      : QStringLiteral("%1 - %2").arg(v.period1, v.period2);
            const bool shared = photoUses[v.photo] > 1;
            // insert().second is true only the first time a photo is seen, so each photo file is
            // written once. A shared photo takes its colour from the photo name and is captioned
            // with the manufacturer alone. An unshared one uses the vehicle name and the years.
            if (photosDrawn.insert(v.photo).second) {
                const QString name = shared ? v.photo : v.name;
                QImage img = Canvas(400, 300, ColourOf(name));
                QPainter p(&img);
                DrawSide(p, v.kind, QRectF(40, 30, 320, 170), ColourOf(m.name + name));
                if (shared)
                    Caption(p, img.rect(), m.name);
                else
                    Caption(p, img.rect(), m.name + QLatin1Char(' ') + v.name, years);
                p.end();
                if (!w.image(QStringLiteral("Pictures/L2"), v.photo + QStringLiteral(".jpg"), img))
                    return false;
            }
            QStringList lines{QStringLiteral("Manufacturer: ") + m.name,
                              QStringLiteral("Production: ") + (years.isEmpty() ? QStringLiteral("-") : years),
                              QStringLiteral("Diagnostic connector: ") + v.connector + QStringLiteral(", cable ") + v.cable,
                              QStringLiteral("Control units:")};
            // Links whose unit id is unknown are skipped, and a unit name already listed is not
            // repeated, even when several links name the same unit.
            std::set<QString> listed;
            for (const auto& l : v.links)
                if (const auto* u = set.unit(l.unitId); u && listed.insert(u->name).second)
                    lines << QStringLiteral("- ") + u->name;
            // The page is written only when the description name is a plain name. Its file is that
            // name plus ".htm".
            if (PlainName(v.description) &&
                !w.text(QStringLiteral("Description/Car"), v.description + QStringLiteral(".htm"),
                        Html(m.name + QLatin1Char(' ') + v.name, lines)))
                return false;
        }
    }
    // Connectors and cables were collected in sets, so each is drawn once, in sorted order,
    // however many vehicles name it.
    for (const QString& c : connectors) {
        QImage img = Canvas(320, 240, QColor(90, 90, 90));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(QColor(60, 60, 60));
        p.drawRoundedRect(QRectF(60, 40, 200, 90), 25, 25);
        p.setBrush(QColor(210, 180, 60));
        // A grid of 8 by 2 pins, 21 px apart across and 30 px apart down.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawEllipse(QPointF(88 + i * 21, 70 + j * 30), 5, 5);
        Caption(p, img.rect(), QStringLiteral("Connector ") + c);
        p.end();
        if (!w.image(QStringLiteral("Pictures/Connectors"), c + QStringLiteral(".jpg"), img))
            return false;
    }
    for (const QString& c : cables) {
        QImage img = Canvas(320, 240, QColor(40, 90, 160));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path(QPointF(30, 100));
        path.cubicTo(QPointF(120, 20), QPointF(200, 180), QPointF(290, 90));
        p.setPen(QPen(QColor(30, 30, 30), 10, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
        p.setBrush(QColor(40, 90, 160));
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(QRectF(10, 85, 30, 30));
        p.drawRect(QRectF(280, 75, 30, 30));
        Caption(p, img.rect(), QStringLiteral("Cable ") + c);
        p.end();
        // The black-and-white folder gets a Grayscale8 copy of the same drawing under the same
        // file name.
        if (!w.image(QStringLiteral("Pictures/Cables"), c + QStringLiteral(".jpg"), img) ||
            !w.image(QStringLiteral("Pictures/Cables_BW"), c + QStringLiteral(".jpg"),
                     img.convertToFormat(QImage::Format_Grayscale8)))
            return false;
    }
    // The caption names the first unit of the group. The page lists every unit sharing the
    // picture, with its serial as four lower-case hex digits: serial 26 gives "module 0x001a".
    for (const auto& [pic, units] : unitPictures) {
        QImage img = Canvas(320, 240, ColourOf(pic));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(QColor(170, 175, 180));
        p.drawRoundedRect(QRectF(70, 30, 180, 110), 8, 8);
        p.setBrush(QColor(30, 30, 30));
        p.drawRect(QRectF(95, 120, 130, 28));
        Caption(p, img.rect(), QStringLiteral("Control unit ") + pic, units.front()->name);
        p.end();
        if (!w.image(QStringLiteral("Pictures/ECU"), pic + QStringLiteral(".jpg"), img))
            return false;
        QStringList lines{QStringLiteral("Control units shown by this picture:")};
        for (const auto* u : units)
            lines << QStringLiteral("- %1 (module 0x%2)").arg(u->name).arg(u->serial, 4, 16, QLatin1Char('0'));
        if (!w.text(QStringLiteral("Description/ECU"), pic + QStringLiteral(".htm"), Html(units.front()->name, lines)))
            return false;
    }
    // The starters' default pages: Pivotra's, and Pivella's of the maker's
    // look ("MK") and of the edition ("BW").
    const QStringList none{QStringLiteral("No description of this vehicle.")};
    // The three default pages are written last. The && chain stops at the first page that fails,
    // and that failure becomes the result.
    return w.text(QStringLiteral("Description/Car"), QStringLiteral("default.htm"), Html(QStringLiteral("Vehicle"), none)) &&
           w.text(QStringLiteral("Description/Car"), QStringLiteral("defaultMK.htm"),
                  Html(QStringLiteral("Vehicle"), none + QStringList{QStringLiteral("Diagnostics: Morvek Zarvo.")})) &&
           w.text(QStringLiteral("Description/Car"), QStringLiteral("defaultBW.htm"),
                  Html(QStringLiteral("Vehicle"), none + QStringList{QStringLiteral("Diagnostics: Brenlow ZV02-107.")}));
}

} // namespace

int main(int argc, char** argv)
{
    // The build runs this with no session of its own: Qt would make its
    // runtime folder in TMPDIR and leave it there. One of ours goes with us.
    std::unique_ptr<QTemporaryDir> runtime;
    // Qt reads XDG_RUNTIME_DIR when the application object is built, so the variable must be set
    // before QGuiApplication. runtime is declared before app, so it is destroyed after it, and the
    // folder is removed only once Qt is done with it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>();
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QGuiApplication app(argc, argv);
    QString content, out;
    const QStringList args = app.arguments();
    // Options are read in pairs. An unknown option and its value are ignored, and so is a last
    // option that has no value. When an option repeats, its last value wins.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--content"))
            content = args[i + 1];
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
    }
    // Exit status 2 is for bad usage and 1 for a content or write failure.
    if (content.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "Usage: devsim_pictures --content DIR --out DATA_DIR\n");
        return 2;
    }
    devsim::ContentSet set;
    QString error;
    if (!devsim::LoadContentSet(content, set, &error)) {
        std::fprintf(stderr, "devsim_pictures: content %s: %s\n", qPrintable(content), qPrintable(error));
        return 1;
    }
    // Starts the writer with an empty error and a file count of zero.
    Writer w{out, {}, 0};
    if (!WriteAll(set, w)) {
        std::fprintf(stderr, "devsim_pictures: %s\n", qPrintable(w.error));
        return 1;
    }
    // Reports how many files were attempted, which on success is how many were written.
    std::printf("devsim_pictures: %d files in %s\n", w.files, qPrintable(out));
    return 0;
}
