#include "tomvera/ui/GraphImage.h"
#include "common/ui/SurfaceColours.h"
#include "tomvera/ui/Glyphs.h"
#include "common/LineWalk.h"
#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <algorithm>
#include <array>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdlib>

namespace tomvera {

QPoint TextTopLeft(int x, int y, int w, int h, int anchor)
{
    if (anchor >= 4 && anchor <= 6)
        x -= w / 2;
    else if (anchor >= 7 && anchor <= 9)
        x -= w;
    if (anchor == 2 || anchor == 5 || anchor == 8)
        y -= h / 2;
    else if (anchor == 3 || anchor == 6 || anchor == 9)
        y -= h;
    return QPoint(x, y);
}

TGraphImageHost::~TGraphImageHost()
{
    End();
}

void TGraphImageHost::End()
{
    Composite();
    m_painter.reset();
    m_bits = nullptr;
}

QPainter* TGraphImageHost::Painter()
{
    if (m_image->isNull())
        return nullptr;
    if (!m_painter || m_painter->device() != m_image) {
        m_painter.reset();
        m_painter = std::make_unique<QPainter>(m_image);
        // The wide lines are set straight into the picture's pixels; the
        // painter draws into the same memory at once, so the two keep
        // their order.
        const QImage::Format f = m_image->format();
        m_bits = (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                  f == QImage::Format_ARGB32_Premultiplied)
                     ? reinterpret_cast<uint32_t*>(m_image->bits())
                     : nullptr;
        m_stride = m_image->bytesPerLine() / 4;
        m_width = m_image->width();
        m_height = m_image->height();
    }
    return m_painter.get();
}

void TGraphImageHost::SetBatchLines(bool batch)
{
    Composite();
    m_batch = batch;
}

void TGraphImageHost::AddRun(int x, int a, int b)
{
    const int w = m_width, h = m_height;
    if (x < 0 || x >= w)
        return;
    a = std::max(a, 0);
    b = std::min(b, h - 1);
    if (a > b)
        return;
    const uint32_t c = m_penPixel;
    auto open = [&]() -> Layer& {
        if (m_layerCount == 32)
            Composite();
        if (size_t(m_layerCount) == m_layers.size())
            m_layers.emplace_back();
        Layer& l = m_layers[size_t(m_layerCount++)];
        if (l.first.size() != size_t(w)) {
            l.first.assign(size_t(w), INT32_MAX);
            l.last.assign(size_t(w), INT32_MIN);
        }
        l.colour = c;
        l.written.clear();
        l.written.reserve(kMaxWritten);
        l.sealed = false;
        l.left = l.top = INT32_MAX;
        l.right = l.bottom = -1;
        return l;
    };
    Layer* layer = m_layerCount ? &m_layers[size_t(m_layerCount - 1)] : nullptr;
    if (!layer || layer->colour != c || layer->sealed)
        layer = &open();
    int32_t* first = &layer->first[size_t(x)];
    int32_t* last = &layer->last[size_t(x)];
    if (*first > *last) {
        *first = a;
        *last = b;
    } else if (a <= *last + 1 && b >= *first - 1) {
        *first = std::min(*first, a);
        *last = std::max(*last, b);
    } else {
        // A second run in this column: the same colour in a new layer.
        layer = &open();
        layer->first[size_t(x)] = a;
        layer->last[size_t(x)] = b;
    }
    layer->left = std::min(layer->left, x);
    layer->right = std::max(layer->right, x);
    layer->top = std::min(layer->top, a);
    layer->bottom = std::max(layer->bottom, b);
}

void TGraphImageHost::AddBlock(int x, int y)
{
    // Points far outside the picture set nothing (and stay clear of the
    // integer ends).
    if (x < -1 || x > m_width + 1 || y < -1 || y > m_height + 1)
        return;
    AddRun(x - 1, y - 1, y);
    AddRun(x, y - 1, y);
}

namespace {

// Pixels from..to of a row take the colour where the column's run holds y.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void CompositeRowAvx2(uint32_t* row, const int32_t* first, const int32_t* last,
                                                      int from, int to, int32_t y, uint32_t c)
{
    int x = from;
    const __m256i vy = _mm256_set1_epi32(y), vc = _mm256_set1_epi32(int32_t(c));
    for (; x + 7 <= to; x += 8) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last + x));
        const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(f, vy), _mm256_cmpgt_epi32(vy, l));
        __m256i* p = reinterpret_cast<__m256i*>(row + x);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(vc, _mm256_loadu_si256(p), out));
    }
    for (; x <= to; ++x)
        if (first[x] <= y && y <= last[x])
            row[x] = c;
}

const bool kAvx2 = __builtin_cpu_supports("avx2");
#endif

void CompositeRow(uint32_t* row, const int32_t* first, const int32_t* last, int from, int to, int32_t y, uint32_t c)
{
#if defined(__x86_64__)
    if (kAvx2) {
        CompositeRowAvx2(row, first, last, from, to, y, c);
        return;
    }
#endif
    int x = from;
#if defined(__SSE2__)
    const __m128i vy = _mm_set1_epi32(y), vc = _mm_set1_epi32(int32_t(c));
    for (; x + 3 <= to; x += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + x));
        const __m128i out = _mm_or_si128(_mm_cmpgt_epi32(f, vy), _mm_cmpgt_epi32(vy, l));
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        const __m128i r = _mm_loadu_si128(p);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(out, r), _mm_andnot_si128(out, vc)));
    }
#endif
    for (; x <= to; ++x)
        if (first[x] <= y && y <= last[x])
            row[x] = c;
}

} // namespace

void TGraphImageHost::CompositeLayerRow(const Layer& l, const QRect* written, size_t count, uint32_t* row, int from,
                                        int to, int y)
{
    // Columns of areas written already are left out (few: one per cursor
    // line, grid line and value text).
    for (size_t i = 0; i < count; ++i) {
        const QRect& r = written[i];
        if (y < r.top() || y > r.bottom() || r.right() < from || r.left() > to)
            continue;
        if (r.left() > from)
            CompositeLayerRow(l, written, count, row, from, r.left() - 1, y);
        from = r.right() + 1;
        if (from > to)
            return;
    }
    CompositeRow(row, l.first.data(), l.last.data(), from, to, y, l.colour);
}

void TGraphImageHost::CompositeLayerColumns(const Layer& l, int from, int to, int top, int bottom)
{
    for (int x = std::max(from, l.left); x <= std::min(to, l.right); ++x) {
        const int a = std::max(top, l.first[size_t(x)]), b = std::min(bottom, l.last[size_t(x)]);
        // Rows a..b, less the rows of written areas over this column.
        for (int y = a; y <= b;) {
            int skipTo = y;
            for (const QRect& r : l.written)
                if (r.left() <= x && x <= r.right() && r.top() <= y && y <= r.bottom())
                    skipTo = std::max(skipTo, r.bottom() + 1);
            if (skipTo > y) {
                y = skipTo;
                continue;
            }
            // Up to the next written area that starts below y.
            int end = b;
            for (const QRect& r : l.written)
                if (r.left() <= x && x <= r.right() && r.top() > y)
                    end = std::min(end, r.top() - 1);
            for (int yy = y; yy <= end; ++yy)
                m_bits[size_t(yy) * size_t(m_stride) + size_t(x)] = l.colour;
            y = end + 1;
        }
    }
}

void TGraphImageHost::CompositeRect(int left, int top, int right, int bottom)
{
    if (!m_layerCount)
        return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_width - 1);
    bottom = std::min(bottom, m_height - 1);
    if (left > right || top > bottom)
        return;
    bool full = false;
    for (int k = 0; k < m_layerCount; ++k)
        full |= m_layers[size_t(k)].written.size() >= size_t(kMaxWritten);
    if (full || !m_bits) {
        Composite();
        return;
    }
    const QRect area(QPoint(left, top), QPoint(right, bottom));
    for (int k = 0; k < m_layerCount; ++k) {
        const Layer& l = m_layers[size_t(k)];
        // Done here already (the cursor line of every channel is one).
        if (std::any_of(l.written.begin(), l.written.end(), [&](const QRect& r) { return r.contains(area); }))
            continue;
        const int from = std::max(l.left, left), to = std::min(l.right, right);
        if (from > to)
            continue;
        // A tall narrow area (a cursor or grid line) goes down its few
        // columns; anything else row by row.
        if (to - from < 8) {
            CompositeLayerColumns(l, from, to, top, bottom);
            continue;
        }
        for (int y = std::max(top, l.top); y <= std::min(bottom, l.bottom); ++y)
            CompositeLayerRow(l, l.written.data(), l.written.size(), m_bits + size_t(y) * size_t(m_stride), from, to,
                              y);
    }
    for (int k = 0; k < m_layerCount; ++k) {
        std::vector<QRect>& written = m_layers[size_t(k)].written;
        if (std::none_of(written.begin(), written.end(), [&](const QRect& r) { return r.contains(area); }))
            written.push_back(area);
        // What is drawn from now on goes over what was drawn here.
        m_layers[size_t(k)].sealed = true;
    }
}

void TGraphImageHost::Composite()
{
    if (!m_layerCount)
        return;
    if (m_bits)
        CompositeColumns();
    for (int k = 0; k < m_layerCount; ++k) {
        Layer& l = m_layers[size_t(k)];
        for (int x = l.left; x <= l.right; ++x) {
            l.first[size_t(x)] = INT32_MAX;
            l.last[size_t(x)] = INT32_MIN;
        }
        l.written.clear();
    }
    m_layerCount = 0;
}

namespace {

// The rows of one pixel column that something drawn later already owns:
// a few sorted, separate runs, in the host's vector (kept between paints).
class ColumnCover {
public:
    using Run = std::pair<int, int>;
    explicit ColumnCover(std::vector<Run>& runs) : m_run(runs) { m_run.clear(); }
    void Clear() { m_run.clear(); }
    // Calls piece(a, b) for each part of rows top..bottom not held yet.
    template <class F> void Uncovered(int top, int bottom, F&& piece) const
    {
        int y = top;
        for (const Run& r : m_run) {
            if (y > bottom)
                break;
            if (r.second < y)
                continue;
            if (r.first > bottom)
                break;
            if (r.first > y)
                piece(y, r.first - 1);
            y = std::max(y, r.second + 1);
        }
        if (y <= bottom)
            piece(y, bottom);
    }
    void Add(int top, int bottom)
    {
        // The runs it touches or meets become one.
        auto i = m_run.begin();
        while (i != m_run.end() && i->second < top - 1)
            ++i;
        auto j = i;
        while (j != m_run.end() && j->first <= bottom + 1) {
            top = std::min(top, j->first);
            bottom = std::max(bottom, j->second);
            ++j;
        }
        if (i == j) {
            m_run.insert(i, Run(top, bottom));
            return;
        }
        *i = Run(top, bottom);
        m_run.erase(i + 1, j);
    }

private:
    std::vector<Run>& m_run;
};

} // namespace

void TGraphImageHost::CompositeColumns()
{
    // Areas written already keep the pixels drawn there since: for a
    // layer, its own list of such areas. Every layer that existed when an
    // area was written has it, so an area holds for every layer up to the
    // last one that lists it (its level).
    m_areas.clear();
    for (int k = 0; k < m_layerCount; ++k)
        for (const QRect& r : m_layers[size_t(k)].written) {
            auto it = std::find_if(m_areas.begin(), m_areas.end(), [&](const Area& a) { return a.rect == r; });
            if (it == m_areas.end())
                m_areas.push_back({r, k});
            else
                it->level = k;
        }
    std::sort(m_areas.begin(), m_areas.end(), [](const Area& a, const Area& b) { return a.level > b.level; });
    constexpr int kGroup = 16;
    int left = INT32_MAX, right = -1;
    for (int k = 0; k < m_layerCount; ++k) {
        left = std::min(left, m_layers[size_t(k)].left);
        right = std::max(right, m_layers[size_t(k)].right);
    }
    // Column by column, from the last layer down: each layer sets the rows
    // of its run that no later layer and no area written for it holds, so
    // each pixel the layers reach is set once, with the colour drawing every
    // layer in order leaves there. The pieces of a group of columns are
    // then written row by row, the picture's memory in order.
    ColumnCover cover(m_cover);
    uint32_t* const bits = m_bits;   // (locals: the pixels could alias the members)
    const size_t stride = size_t(m_stride);
    for (int g = left; g <= right; g += kGroup) {
        m_pieces.clear();
        const int lanes = std::min(right - g + 1, kGroup);
        int gTop = INT32_MAX, gBottom = -1;
        std::array<size_t, kGroup + 1> start{};
        for (int lane = 0; lane < lanes; ++lane) {
            const int x = g + lane;
            start[size_t(lane)] = m_pieces.size();
            cover.Clear();
            size_t area = 0;
            for (int k = m_layerCount - 1; k >= 0; --k) {
                for (; area < m_areas.size() && m_areas[area].level >= k; ++area) {
                    const QRect& r = m_areas[area].rect;
                    if (r.left() <= x && x <= r.right())
                        cover.Add(r.top(), r.bottom());
                }
                const Layer& l = m_layers[size_t(k)];
                const int a = l.first[size_t(x)], b = l.last[size_t(x)];
                if (a > b)
                    continue;
                const uint32_t colour = l.colour;
                cover.Uncovered(a, b, [&](int p, int q) {
                    m_pieces.push_back({p, q, colour});
                    gTop = std::min(gTop, p);
                    gBottom = std::max(gBottom, q);
                });
                cover.Add(a, b);
            }
            std::sort(m_pieces.begin() + ptrdiff_t(start[size_t(lane)]), m_pieces.end(),
                      [](const Piece& u, const Piece& v) { return u.top < v.top; });
        }
        start[size_t(lanes)] = m_pieces.size();
        if (gTop > gBottom)
            continue;
        // Each lane's current piece; a lane without one more never matches.
        alignas(16) std::array<int32_t, kGroup> top, bottom;
        alignas(16) std::array<uint32_t, kGroup> colour;
        std::array<size_t, kGroup> next;
        int change = INT32_MAX;   // the first row where a lane's piece ends
        auto take = [&](int lane) {
            const size_t i = next[size_t(lane)]++;
            if (i < start[size_t(lane) + 1]) {
                top[size_t(lane)] = m_pieces[i].top;
                bottom[size_t(lane)] = m_pieces[i].bottom;
                colour[size_t(lane)] = m_pieces[i].colour;
            } else {
                top[size_t(lane)] = INT32_MAX;
                bottom[size_t(lane)] = INT32_MIN;
                colour[size_t(lane)] = 0;
            }
        };
        for (int lane = 0; lane < kGroup; ++lane) {
            next[size_t(lane)] = lane < lanes ? start[size_t(lane)] : start[size_t(lanes)];
            take(lane);
            if (top[size_t(lane)] <= bottom[size_t(lane)])
                change = std::min(change, bottom[size_t(lane)]);
        }
        for (int y = gTop; y <= gBottom; ++y) {
            uint32_t* row = bits + size_t(y) * stride + size_t(g);
            int lane = 0;
#if defined(__SSE2__)
            const __m128i vy = _mm_set1_epi32(y);
            for (; lane + 4 <= lanes; lane += 4) {
                const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(top.data() + lane));
                const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(bottom.data() + lane));
                const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(colour.data() + lane));
                const __m128i out = _mm_or_si128(_mm_cmpgt_epi32(t, vy), _mm_cmpgt_epi32(vy, b));
                __m128i* p = reinterpret_cast<__m128i*>(row + lane);
                _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(out, _mm_loadu_si128(p)), _mm_andnot_si128(out, c)));
            }
#endif
            for (; lane < lanes; ++lane)
                if (top[size_t(lane)] <= y && y <= bottom[size_t(lane)])
                    row[lane] = colour[size_t(lane)];
            if (y == change) {
                change = INT32_MAX;
                for (int l = 0; l < lanes; ++l) {
                    if (bottom[size_t(l)] == y)
                        take(l);
                    if (top[size_t(l)] <= bottom[size_t(l)])
                        change = std::min(change, bottom[size_t(l)]);
                }
            }
        }
    }
}

void TGraphImageHost::WideLine(int x1, int y1, int x2, int y2)
{
    // The pen's 2 x 2 pixels (the point and the ones left of and above it)
    // at every point of the line from its start to its end; a line along a
    // row or a column covers what a square-capped pen of width 2 covers.
    const uint32_t c = 0xFF000000u | m_pen.rgb();
    const int w = m_image->width(), h = m_image->height();
    auto block = [&](int x, int y) {
        if (m_batch) {
            AddBlock(x, y);
            return;
        }
        for (int yy = y - 1; yy <= y; ++yy) {
            if (yy < 0 || yy >= h)
                continue;
            uint32_t* row = m_bits + size_t(yy) * size_t(m_stride);
            if (x - 1 >= 0 && x - 1 < w)
                row[x - 1] = c;
            if (x >= 0 && x < w)
                row[x] = c;
        }
    };
    if (x1 == x2) {
        if (x1 < 0 || x1 > w)
            return;
        const int lo = std::max(std::min(y1, y2), -1), hi = std::min(std::max(y1, y2), h);
        if (m_batch) {
            AddRun(x1 - 1, lo - 1, hi);
            AddRun(x1, lo - 1, hi);
            return;
        }
        for (int y = lo - 1; y <= hi; ++y) {
            if (y < 0 || y >= h)
                continue;
            uint32_t* row = m_bits + size_t(y) * size_t(m_stride);
            if (x1 - 1 >= 0)
                row[x1 - 1] = c;
            if (x1 < w)
                row[x1] = c;
        }
        return;
    }
    // Far outside the picture nothing shows; keep the walk short.
    const int64_t limit = 4 * int64_t(std::max(w, h)) + 16;
    if (std::abs(int64_t(x2) - x1) > limit || std::abs(int64_t(y2) - y1) > limit) {
        Composite();
        QPainter* p = m_painter.get();
        p->setPen(QPen(m_pen, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p->drawLine(x1, y1, x2, y2);
        return;
    }
    if (m_batch) {
        // The points of one x form one run of rows: two runs per column.
        int runX = x1, runLo = y1, runHi = y1;
        auto flush = [&] {
            if (runX >= -1 && runX <= w + 1) {
                AddRun(runX - 1, runLo - 1, runHi);
                AddRun(runX, runLo - 1, runHi);
            }
        };
        velstra::WalkLine<true>(x1, y1, x2, y2, [&](int x, int y) {
            if (x != runX) {
                flush();
                runX = x;
                runLo = runHi = y;
            } else {
                runLo = std::min(runLo, y);
                runHi = std::max(runHi, y);
            }
        });
        flush();
        return;
    }
    velstra::WalkLine<true>(x1, y1, x2, y2, block);
}

void TGraphImageHost::ThinLine(int x1, int y1, int x2, int y2, bool dotted)
{
    // One pixel wide along a row or a column, both ends set; dotted: every
    // other pixel from the start.
    CompositeRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    const uint32_t c = m_penPixel;
    const int w = m_image->width(), h = m_image->height();
    const int dx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0), dy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    if (steps > 4 * std::max(w, h) + 16)
        return;   // nothing the painter draws is that long; keep the walk short
    for (int k = 0; k <= steps; k += dotted ? 2 : 1) {
        const int x = x1 + k * dx, y = y1 + k * dy;
        if (x >= 0 && x < w && y >= 0 && y < h)
            m_bits[size_t(y) * size_t(m_stride) + size_t(x)] = c;
    }
}

void TGraphImageHost::GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style)
{
    QPainter* p = Painter();
    if (!p)
        return;
    if (width == 2 && style != 2 && m_bits) {
        WideLine(x1, y1, x2, y2);
        return;
    }
    // The end point itself is not set: a thin line stops one pixel short
    // (every thin line the painter draws runs along a row or a column).
    if (width <= 1) {
        if (x1 == x2 && y1 == y2)
            return;
        if (x1 == x2)
            y2 += y2 > y1 ? -1 : 1;
        else if (y1 == y2)
            x2 += x2 > x1 ? -1 : 1;
        if (m_bits && (x1 == x2 || y1 == y2)) {
            ThinLine(x1, y1, x2, y2, style == 2);
            return;
        }
    }
    Composite();
    QPen pen(m_pen, width <= 1 ? 1 : width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    if (style == 2)
        pen.setDashPattern({1.0, 1.0});
    p->setPen(pen);
    p->drawLine(x1, y1, x2, y2);
}

void TGraphImageHost::GraphDrawText(int x, int y, const QString& text, int size, int anchor)
{
    QPainter* p = text.isEmpty() ? nullptr : Painter();
    if (!p)
        return;
    QFont font = p->font();
    font.setPointSize(size == 2 ? 8 : 12);
    font.setBold(true);
    p->setFont(font);
    // The range labels and value texts in their channel's colour, lightened
    // or darkened where it would not read on the background (blue and dark
    // green on black); the traces keep the colour itself.
    p->setPen(velstra::ReadableShadeOn(m_pen, m_brush));
    const QFontMetrics fm(font, m_image);
    const QPoint at = TextTopLeft(x, y, fm.horizontalAdvance(text), fm.height(), anchor);
    // Whatever the glyphs may touch, with room for overhangs.
    const QRect box = fm.boundingRect(text)
                          .translated(at.x(), at.y() + fm.ascent())
                          .united(QRect(at, QSize(fm.horizontalAdvance(text), fm.height())))
                          .adjusted(-4, -4, 4, 4);
    CompositeRect(box.left(), box.top(), box.right(), box.bottom());
    p->drawText(at.x(), at.y() + fm.ascent(), text);
}

void TGraphImageHost::GraphSetPenColor(uint32_t color)
{
    m_pen = WinColour(color);
    m_penPixel = 0xFF000000u | m_pen.rgb();
}

void TGraphImageHost::GraphSetBrushColor(uint32_t color)
{
    m_brush = WinColour(color);
}

void TGraphImageHost::GraphClear()
{
    Composite();
    if (QPainter* p = Painter())
        p->fillRect(m_image->rect(), m_brush);
}

} // namespace tomvera
