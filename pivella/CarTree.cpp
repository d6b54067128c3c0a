/*
 * Turns the menu model's lists into a tree of TCarTreeNode values for one manufacturer, and
 * supplies the caption helpers used for matching and display. FillTree sets the menu's second
 * image and display flags before it reads each car's types and units, so that car's captions carry
 * its own marks. Search matching goes through PlainCaption so that the model's markup never
 * matches. FindRestore walks a finished tree depth first, keeping a row path, to find where the
 * previous choice lands; FindAutodetectEntry and ShownTypeSlots read type lists directly.
 * ParseFontTags keeps a stack of open colours: OpeningTagAt accepts only the two colours the model
 * writes, and a closing tag counts only while one is open.
 */
#include "pivella/CarTree.h"

#include "device/classic/ZV_Menu.h"


namespace pivella {

using velstra::classic::CZV_Menu;
using velstra::classic::menu_item_t;

namespace {

// The colours the menu model writes: grey for years and undetected entries,
// dark red for fault marks.
constexpr uint32_t kModelGrey = 0x888888;
constexpr uint32_t kModelRed = 0x880000;

const QString kFontOpen = QStringLiteral("<font color=\"#");
const QString kFontClose = QStringLiteral("</font>");

// The model's opening tag at pos: its colour, and the tag's length.
bool OpeningTagAt(const QString& s, qsizetype pos, uint32_t& rgb, qsizetype& length)
{
    // 14 characters of kFontOpen, 6 hex digits and the closing quote and '>' make 22.
    constexpr qsizetype kTagLength = 22;   // <font color="#RRGGBB">
    if (s.size() - pos < kTagLength || QStringView(s).mid(pos, kFontOpen.size()) != kFontOpen)
        return false;
    const QStringView hex = QStringView(s).mid(pos + kFontOpen.size(), 6);
    if (s.mid(pos + kFontOpen.size() + 6, 2) != QLatin1String("\">"))
        return false;
    bool ok = false;
    const uint32_t value = hex.toUInt(&ok, 16);
    // Only the six characters are converted; a leading sign is refused explicitly so that only
    // plain hex digits name a colour.
    if (!ok || hex.startsWith(QLatin1Char('+')) || hex.startsWith(QLatin1Char('-')))
        return false;
    // Any other colour is not one of the model's tags, so the whole tag stays as text.
    if (value != kModelGrey && value != kModelRed)
        return false;
    rgb = value;
    length = kTagLength;
    return true;
}

} // namespace

QString StripTags(const QString& text, bool firstPart)
{
    qsizetype lt = text.indexOf(QLatin1Char('<'));
    if (lt < 0)
        return text;
    if (firstPart)
        return text.left(lt);
    QString out;
    qsizetype from = 0;
    while (lt >= 0) {
        // Example: "ab<x>cd" gives "abcd". For "a<bc" no '>' follows, so only "<b" goes and the
        // result is "ac".
        out += QStringView(text).mid(from, lt - from);
        // The '<' and the character after it go.
        from = std::min(lt + 2, text.size());
        const qsizetype gt = text.indexOf(QLatin1Char('>'), from);
        if (gt >= 0)
            from = gt + 1;
        lt = text.indexOf(QLatin1Char('<'), from);
    }
    out += QStringView(text).mid(from);
    return out;
}

QString EntryName(const QString& caption)
{
    const QString first = StripTags(caption, true);
    // A caption that starts with a tag has an empty first part, so the fallback strips the whole
    // caption instead.
    return first.isEmpty() ? StripTags(caption, false) : first;
}

bool SearchMatches(const QString& search, const QString& text)
{
    if (search.isEmpty())
        return false;
    // Comparing both upper-cased makes "vw" match "VW Golf". The empty check keeps an empty search
    // box from matching every entry.
    return text.toUpper().contains(search.toUpper());
}

std::vector<TTextRun> ParseFontTags(const QString& caption)
{
    std::vector<TTextRun> runs;
    std::vector<uint32_t> colours;   // the open tags, innermost last
    QString pending;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        TTextRun r;
        r.text = pending;
        r.hasColour = !colours.empty();
        // The innermost open tag decides the colour.
        r.rgb = colours.empty() ? 0 : colours.back();
        // Neighbouring runs of the same colour are merged, so two grey tags in a row give one grey
        // run.
        if (!runs.empty() && runs.back().hasColour == r.hasColour && runs.back().rgb == r.rgb)
            runs.back().text += r.text;
        else
            runs.push_back(r);
        pending.clear();
    };
    qsizetype i = 0;
    while (i < caption.size()) {
        if (caption[i] == QLatin1Char('<')) {
            uint32_t rgb = 0;
            qsizetype length = 0;
            if (OpeningTagAt(caption, i, rgb, length)) {
                flush();
                colours.push_back(rgb);
                i += length;
                continue;
            }
            // A '</font>' with no open tag is not markup and is kept as text below.
            if (!colours.empty() && QStringView(caption).mid(i, kFontClose.size()) == kFontClose) {
                flush();
                colours.pop_back();
                i += kFontClose.size();
                continue;
            }
        }
        // Every character that starts no recognised tag, including a stray '<', is copied one by
        // one.
        pending += caption[i];
        ++i;
    }
    flush();
    return runs;
}

QString PlainCaption(const QString& caption)
{
    // A caption without '<' holds no tags, so the parse is skipped.
    if (!caption.contains(QLatin1Char('<')))
        return caption;
    QString out;
    for (const TTextRun& r : ParseFontTags(caption))
        out += r.text;
    return out;
}

std::vector<TCarTreeNode> FillTree(CZV_Menu& menu, const TFillTreeInput& in)
{
    // The order records are gathered once for the whole tree, not searched
    // for in the image for each car.
    const std::vector<velstra::menu_line_t> order = menu.OrderRecords();
    std::vector<TCarTreeNode> tree;
    // The car list has 256 entries; MENU_Find_Car fills it for the manufacturer.
    std::vector<menu_item_t> cars(256);
    const int carCount = menu.MENU_Find_Car(cars, in.manufacturer);
    const bool searching = !in.search.isEmpty();
    std::vector<menu_item_t> types(CZV_Menu::TypeListSize);
    std::vector<menu_item_t> ecus(256);

    for (int c = 0; c < carCount; ++c) {
        const menu_item_t& car = cars[static_cast<size_t>(c)];
        if (car.State != 1)
            break;
        TCarTreeNode carNode;
        carNode.text = car.Text + car.Detail;
        carNode.number = car.Key;
        carNode.depth = 1;
        const bool carMatch = SearchMatches(in.search, car.Text);

        const bool autodetected = in.autodetectedCar != 0 && car.Key == in.autodetectedCar;
        // These settings apply to the captions read after this point, so they are set again for
        // every car before its types and units are listed.
        menu.SetSecondImage(autodetected ? in.autodetection : nullptr);
        menu.ShowUndetected = !in.hideUndetected;
        menu.ShowFaultCount = in.viewFaults;

        bool expandCar = autodetected;
        const int position = menu.MENU_Find_Type(types, static_cast<uint32_t>(car.Key), in.dict, car.Index);
        if (position >= 0) {
            // The types are put into the order of the records gathered at the start.
            menu.MENU_Sort_Type(types, order);
            for (int slot = 1; slot <= 126; ++slot) {
                const menu_item_t& type = types[static_cast<size_t>(slot)];
                // State 0 marks an empty slot. Key / 256 is the type number: key 26112 is 26112 /
                // 256 = 102, the automatic-detection type, which gets no node.
                if (type.State == 0 || type.Key / 256 == kAutodetectTypeNumber)
                    continue;
                TCarTreeNode typeNode;
                typeNode.text = type.Text;
                typeNode.number = type.Key;
                typeNode.depth = 2;
                // Matched against what the user sees, not the model's tags.
                const bool typeMatch = SearchMatches(in.search, PlainCaption(type.Text));
                if (typeMatch)
                    expandCar = true;
                int pos = position;
                const int ecuCount = menu.MENU_Find_ECU(ecus, pos, static_cast<uint32_t>(type.Key));
                bool faults = false, unitMatched = false;
                for (int e = 1; e < ecuCount && e < static_cast<int>(ecus.size()); ++e) {
                    const menu_item_t& unit = ecus[static_cast<size_t>(e)];
                    if (unit.State != 1)
                        break;
                    const bool unitMatch = SearchMatches(in.search, PlainCaption(unit.Text));
                    // Without a search every unit is listed; with one, a unit is listed when it or
                    // its type or car matches.
                    if (!(carMatch || typeMatch || unitMatch || !searching))
                        continue;
                    typeNode.children.push_back(TCarTreeNode{unit.Text + unit.Detail, unit.Key, 3, false, {}});
                    // A non-empty detail is the fault mark; it opens both the type and the car.
                    if (!unit.Detail.isEmpty())
                        faults = true;
                    if (unitMatch)
                        unitMatched = true;
                }
                // A type left without units is dropped, so a search hides types that match nothing
                // below them.
                if (typeNode.children.empty())
                    continue;
                typeNode.expanded = faults || (unitMatched && searching);
                if (typeNode.expanded && searching)
                    expandCar = true;
                if (faults)
                    expandCar = true;
                carNode.children.push_back(std::move(typeNode));
            }
        }
        // A car stays when it has a shown type or its own name matches; without a search a car
        // with no units is dropped.
        if (carNode.children.empty() && !carMatch)
            continue;
        carNode.expanded = expandCar;
        tree.push_back(std::move(carNode));
    }
    return tree;
}

namespace {

// `path` holds the row number of every level down to the current node and is popped again on
// return, so on success it names the found node from the top.
bool WalkRestore(const std::vector<TCarTreeNode>& nodes, std::vector<int>& path, int32_t grandparent,
                 int32_t chosenCar, int32_t chosenEcu, int32_t autodetectEcu, TTreeRestore& out)
{
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TCarTreeNode& n = nodes[i];
        path.push_back(static_cast<int>(i));
        // A unit counts only under the chosen car, because the same unit identifier can appear
        // under several cars.
        if (n.depth == 3 && n.number == chosenEcu && grandparent == chosenCar) {
            out = TTreeRestore{TTreeRestore::Select, path};
            return true;
        }
        // When the chosen unit is the autodetection entry, which has no unit node, the car itself
        // is the target.
        if (n.depth == 1 && n.number == chosenCar && autodetectEcu != 0 && chosenEcu == autodetectEcu) {
            out = TTreeRestore{TTreeRestore::Expand, path};
            return true;
        }
        // Below a car its number is the grandparent of the units two levels down.
        const int32_t below = n.depth == 1 ? n.number : grandparent;
        if (WalkRestore(n.children, path, below, chosenCar, chosenEcu, autodetectEcu, out))
            return true;
        path.pop_back();
    }
    return false;
}

} // namespace

TTreeRestore FindRestore(const std::vector<TCarTreeNode>& tree, int32_t chosenCar, int32_t chosenEcu,
                         int32_t autodetectEcu)
{
    TTreeRestore out;
    // 0 and -1 mean nothing was chosen, so the result stays None with an empty path.
    if (chosenCar == 0 || chosenCar == -1 || chosenEcu == 0 || chosenEcu == -1)
        return out;
    std::vector<int> path;
    WalkRestore(tree, path, 0, chosenCar, chosenEcu, autodetectEcu, out);
    return out;
}

TAutodetectEntry FindAutodetectEntry(const CZV_Menu& menu, uint32_t car, const velstra::classic::CZV_Dict* dict)
{
    std::vector<menu_item_t> types(CZV_Menu::TypeListSize);
    const int position = menu.MENU_Find_Type(types, car, dict);
    // Slot 102 is read directly, so the list has to be TypeListSize long to hold it.
    if (position < 0 || types[kAutodetectTypeNumber].State == 0)
        return {};
    std::vector<menu_item_t> ecus(256);
    int pos = position;
    const int count = menu.MENU_Find_ECU(ecus, pos, static_cast<uint32_t>(types[kAutodetectTypeNumber].Key));
    // Entry 0 is the list's prompt, so fewer than 2 entries means the type has no unit.
    if (count < 2 || ecus[1].State != 1)
        return {};
    return TAutodetectEntry{ecus[1].Key, static_cast<uint16_t>(ecus[1].Index)};
}

std::vector<int> ShownTypeSlots(std::span<const menu_item_t> types)
{
    std::vector<int> slots;
    // The last slot is bounded by the span's size; an empty span gives -1, and no slot is read.
    const int last = std::min<int>(126, static_cast<int>(types.size()) - 1);
    for (int slot = 1; slot <= last; ++slot) {
        const menu_item_t& t = types[static_cast<size_t>(slot)];
        // States 0 and -1 are both left out, as is type number 102 (Key / 256).
        if (t.State != 0 && t.State != -1 && t.Key / 256 != kAutodetectTypeNumber)
            slots.push_back(slot);
    }
    return slots;
}

} // namespace pivella
