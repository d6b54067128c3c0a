#include "zozer/TracePlot.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zozer {

void UpdatePlotGeometry(PlotGeometry& g, int pictureWidth, int pictureHeight, int originX, int originY)
{
    const PlotGeometry old = g;
    g.Changed = false;
    g.Left = PlotMargin;
    g.Top = PlotMargin;
    g.Width = pictureWidth - 2 * PlotMargin;
    g.Height = pictureHeight - 2 * PlotMargin;
    g.Middle = g.Height / 2;
    if (!g.HGrid)
        g.Middle = int32_t(g.Middle * 1.5);
    g.X = originX;
    g.Y = originY;
    g.Changed = g.Width != old.Width || g.Height != old.Height || g.Middle != old.Middle;
}

namespace {

// The vertical zoom: factor v and the offset o of the shown band.
void VerticalZoom(const TPlotZoom& z, double& v, double& o)
{
    if (z.State == ZoomBoth && z.VerFactor > 0.0f) {
        v = z.VerFactor;
        o = 0.5 / v + z.VerStart - 0.5;
    } else {
        v = 1.0;
        o = 0.0;
    }
}

// The half grid shows the picture 1.5 times larger (the upper two thirds of
// the range); it scales the picture before any zoom.
double HalfGridScale(const PlotGeometry& g)
{
    return g.HGrid ? 1.0 : 1.5;
}

} // namespace

// The picture without vertical zoom puts a value at the fraction
// f = k (x - low) / span of the plot (k the half-grid scale). The vertical
// zoom enlarges the band [VerStart, VerStart + 1 / v) of that picture, the
// one the user dragged, by v once: (f - VerStart) v = (f - o - 0.5) v + 0.5.
double ValueToPixel(const PlotGeometry& g, const TPlotZoom& z, double x, double low, double high)
{
    double v, o;
    VerticalZoom(z, v, o);
    const double span = high - low;
    if (span == 0.0)
        return 0.0;
    const double H = g.Height + 2.0;
    const double f = HalfGridScale(g) * (x - low) / span;
    return H * ((f - o - 0.5) * v + 0.5);
}

double PixelToValue(const PlotGeometry& g, const TPlotZoom& z, double p, double low, double high)
{
    double v, o;
    VerticalZoom(z, v, o);
    const double span = high - low;
    const double H = g.Height + 2.0;
    const double f = (p / H - 0.5) / v + o + 0.5;
    return low + span * f / HalfGridScale(g);
}

TColor MinorGridColour(TColor grid, TColor back)
{
    TColor out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t gb = (grid >> shift) & 0xFF;
        const uint32_t bb = (((back >> shift) & 0xFF) - 1) & 0xFF;
        out |= ((gb & bb) / 2) << shift;
    }
    return out;
}

void GridLines(const PlotGeometry& g, const TPlotZoom& z, std::vector<TGridLine>& out)
{
    out.clear();
    for (int i = 0; i <= 6; ++i) {
        const int32_t y = g.Top + int32_t(ValueToPixel(g, z, double(i * g.Height / 6), 0.0, g.Height));
        const bool solid = i == 0 || i == 3 || i == 6 || (i == 4 && !g.HGrid);
        out.push_back({g.Left, y, g.Left + g.Width, y, solid, false});
    }
    const bool zoomed = z.Horizontal();
    const double s = zoomed ? g.Width * double(z.HorStart) : 0.0;
    const double f = zoomed ? double(z.HorFactor) : 1.0;
    const int n = f >= 10.0 ? 100 : 10;
    for (int i = 0; i <= n; ++i) {
        // The zoom stretches the plot from its left edge, as it does the
        // traces.
        const int32_t x = g.Left + int32_t(int32_t(i * g.Width / n - s) * f);
        TGridLine line{x, g.Top, x, g.Top + g.Height, false, false};
        if (i % (n / 2) == 0)
            line.Solid = true;
        else if (!(f < 10.0 || i % 10 == 0))
            line.Minor = true;
        out.push_back(line);
    }
}

void TTraceColumns::Fit(int32_t plotWidth)
{
    const size_t size = size_t(std::max(plotWidth - 2, 0)) + 1;
    if (Top.size() != size) {
        Top.assign(size, 0);
        Bottom.assign(size, 0);
        Flags.assign(size, 0);
    }
}

namespace {

// What one column gathers: the extreme values, the OR of the raw words and
// whether any sample lies inside the input range and inside the plot.
struct ColumnAcc {
    float Min;
    float Max;
    uint32_t Raw;
    bool InRange;
};

// The open band of values whose y lies strictly inside the plot.
struct InRangeBand {
    double A, B, H; // y = A * value + B, inside when 0 < y < H
};

// The samples [from, from + count) of a ring into one column: min, max and
// the OR of the raw words in one vectorised pass; the in-range test only
// until one sample passes it (mostly the first).
inline void Scan(const uint16_t* raw, const float* values, uint32_t from, uint32_t count, const InRangeBand& band,
                 ColumnAcc& acc)
{
    const uint16_t* r = raw + from;
    const float* v = values + from;
    uint32_t i = 0;
    if (!acc.InRange) {
        for (; i < count; ++i) {
            const double y = band.A * double(v[i]) + band.B;
            const uint32_t w = r[i] & 0x3FFu;
            acc.Min = v[i] < acc.Min ? v[i] : acc.Min;
            acc.Max = v[i] > acc.Max ? v[i] : acc.Max;
            acc.Raw |= r[i];
            if (y > 0.0 && y < band.H && w - 1u < 0x3FEu) {
                acc.InRange = true;
                ++i;
                break;
            }
        }
    }
#if defined(__SSE2__)
    if (count - i >= 16) {
        __m128 mn0 = _mm_set1_ps(v[i]), mx0 = mn0, mn1 = mn0, mx1 = mn0;
        __m128i bits = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8) {
            const __m128 x0 = _mm_loadu_ps(v + i), x1 = _mm_loadu_ps(v + i + 4);
            mn0 = _mm_min_ps(x0, mn0);
            mn1 = _mm_min_ps(x1, mn1);
            mx0 = _mm_max_ps(x0, mx0);
            mx1 = _mm_max_ps(x1, mx1);
            bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)));
        }
        alignas(16) float lo[4], hi[4];
        alignas(16) uint16_t words[8];
        _mm_store_ps(lo, _mm_min_ps(mn0, mn1));
        _mm_store_ps(hi, _mm_max_ps(mx0, mx1));
        _mm_store_si128(reinterpret_cast<__m128i*>(words), bits);
        for (int k = 0; k < 4; ++k) {
            acc.Min = lo[k] < acc.Min ? lo[k] : acc.Min;
            acc.Max = hi[k] > acc.Max ? hi[k] : acc.Max;
        }
        for (int k = 0; k < 8; ++k)
            acc.Raw |= words[k];
    }
#endif
    for (; i < count; ++i) {
        acc.Min = v[i] < acc.Min ? v[i] : acc.Min;
        acc.Max = v[i] > acc.Max ? v[i] : acc.Max;
        acc.Raw |= r[i];
    }
}

// The first sample index i whose column int(i / s) is at least c.
inline int64_t ColumnBegin(int64_t c, double s)
{
    int64_t i = int64_t(std::ceil(double(c) * s));
    while (i > 0 && int64_t(double(i - 1) / s) >= c)
        --i;
    while (int64_t(double(i) / s) < c)
        ++i;
    return i;
}

} // namespace

void SetTraceRing(TTraceSource& src, const TSampleRec& s)
{
    const TRingSpan span = s.InTimeOrder();
    src.Raw = s.RawSamples;
    src.Values = s.Values;
    src.Capacity = s.Capacity;
    src.N = s.RingLen;
    src.Start = span.First;
    src.Valid = span.Count;
}

bool ReduceTrace(const PlotGeometry& g, const TPlotZoom& z, const TTraceSource& src, bool averaging,
                 TTraceColumns& out)
{
    out.Fit(g.Width);
    out.Count = 0;
    out.Filled = 0;
    out.X0 = 0;
    out.Step = 1.0;
    if (!src.Raw || !src.Values)
        return false;
    // The ring as far as the buffers reach.
    const uint32_t N = std::min(src.N, src.Capacity);
    if (N == 0)
        return false;
    const int64_t start = src.Start < N ? src.Start : src.Start % N;
    const double valid = std::min(src.Valid, N);
    const int32_t W2 = g.Width - 2;

    double k = src.Scale > 0.0 ? src.Scale : 1.0;
    double d = 0.0;
    if (z.Horizontal()) {
        k *= z.HorFactor > 0.0f ? double(z.HorFactor) : 1.0;
        d = double(N) * double(z.HorStart);
        if (src.Roll)
            d -= double(N) - valid;
    }
    int64_t n = int64_t(double(N) / k);
    if (d < -double(n))
        return false;
    int64_t first;
    if (d < 0.0) {
        // The shown part begins before the first sample (a roll screen not
        // yet full, zoomed at its left): the pass begins with the oldest.
        first = start;
        n = int64_t(double(n) + d);
    } else {
        // The ring's start wraps once it reaches its length.
        first = int64_t(double(start) + d);
        while (first >= int64_t(N))
            first -= N;
    }
    if (double(n) + d > valid)
        n = valid > d ? int64_t(valid - d) : 0;
    const int64_t end = std::min<int64_t>(n + first, N);
    const double ratio = std::min(double(n) / double(N) * k, 1.0);
    const int32_t width = W2 > 0 ? int32_t(W2 * ratio) : 0;
    if (width <= 0 || n <= 0)
        return false;
    out.X0 = src.Roll ? W2 - width : 0;
    double s = double(n) / width;
    if (s < 1.0) {
        out.Step = 1.0 / s;
        s = 1.0;
    }
    const int64_t last = int64_t(double(n - 1) / s);
    if (last >= int64_t(out.Top.size()))
        return false; // cannot happen: the columns stay below the plot width

    // y = ValueToPixel(-value, -512, 512) + zero shift, as a * value + b:
    // H ((k (512 - value) / 1024 - o - 0.5) v + 0.5).
    double v, o;
    VerticalZoom(z, v, o);
    const double H = g.Height + 2.0;
    const double kv = HalfGridScale(g) * v;
    const double a = -H * kv / 1024.0;
    const double b = H * (kv / 2.0 - (o + 0.5) * v + 0.5) + src.ZeroShift;
    const double h = g.Height;
    const InRangeBand band{a, b, h};

    // Sample i of the pass is ring index first + i until the index reaches
    // end, then i - wrapAt.
    const int64_t wrapAt = end - first;
    int64_t begin = 0;
    for (int64_t c = 0; c <= last; ++c) {
        const int64_t stop = c == last ? n : std::min<int64_t>(ColumnBegin(c + 1, s), n);
        ColumnAcc acc{HUGE_VALF, -HUGE_VALF, 0, false};
        if (begin < wrapAt) {
            const int64_t to = std::min(stop, wrapAt);
            Scan(src.Raw, src.Values, uint32_t(first + begin), uint32_t(to - begin), band, acc);
        }
        if (stop > wrapAt) {
            const int64_t from = std::max(begin, wrapAt);
            Scan(src.Raw, src.Values, uint32_t(from - wrapAt), uint32_t(stop - from), band, acc);
        }
        // y falls as the value rises: the largest value gives the top.
        double y1 = a * double(acc.Max) + b, y2 = a * double(acc.Min) + b;
        if (y1 > y2)
            std::swap(y1, y2);
        out.Top[size_t(c)] = int32_t(std::clamp(y1, 0.0, h) + g.Top);
        out.Bottom[size_t(c)] = int32_t(std::clamp(y2, 0.0, h) + g.Top);
        out.Flags[size_t(c)] = uint16_t((acc.Raw & ColumnMarks) | (acc.InRange ? ColumnInRange : 0));
        begin = stop;
    }
    out.Filled = int32_t(last + 1);
    out.Count = int32_t(last);
    if (averaging)
        for (int32_t c = 0; c < out.Count; ++c)
            out.Top[size_t(c)] = out.Bottom[size_t(c)] = (out.Top[size_t(c)] + out.Bottom[size_t(c)]) / 2;
    return true;
}

QString TimeReadoutText(double t1, double t2)
{
    const double dt = t2 - t1;
    return QStringLiteral("T1:") + TZozerParam::FormatSI(t1, 1) + QStringLiteral("s, T2:") +
           TZozerParam::FormatSI(t2, 1) + QStringLiteral("s, dT:") + TZozerParam::FormatSI(dt, 1) +
           QStringLiteral("s, f:") + (dt == 0.0 ? QStringLiteral("---") : TZozerParam::FormatSI(1.0 / std::fabs(dt), 1)) +
           QStringLiteral("Hz") + QString(12, QLatin1Char(' '));
}

QString VoltReadoutText(int channel, double u1, double u2, const QString& unit)
{
    return QStringLiteral("CH%1:U1:").arg(channel + 1) + TZozerParam::FormatSI(u1, 1) + unit +
           QStringLiteral(", U2:") + TZozerParam::FormatSI(u2, 1) + unit + QStringLiteral(", dU:") +
           TZozerParam::FormatSI(u1 - u2, 1) + unit + QString(13, QLatin1Char(' '));
}

QString ScaleLabelText(double value, int decimals, const QString& unit)
{
    return (value >= 0.0 ? QStringLiteral("+") : QString()) + TZozerParam::FormatSI(value, decimals) + unit;
}

} // namespace zozer
