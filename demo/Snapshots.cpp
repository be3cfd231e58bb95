#include "demo/Snapshots.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Transliterate.h"
#include "platform/ui/Window.h"

namespace {

// Passes what is written on to the stream's own buffer and keeps a copy.
class Tee : public std::streambuf {
public:
    explicit Tee(std::streambuf* next) : next_(next) {}
    std::string take() { return std::exchange(kept_, {}); }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        kept_.push_back(static_cast<char>(c));
        return next_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        kept_.append(s, static_cast<std::size_t>(n));
        return next_->sputn(s, n);
    }
    int sync() override { return next_->pubsync(); }

private:
    std::streambuf* next_;
    std::string kept_;
};

// A picture reduced to one grey level per point, for telling near-copies apart.
struct Thumb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> grey;
};

Thumb thumbOf(const cg::Image& image, int scale) {
    Thumb thumb;
    thumb.width = image.width() / scale;
    thumb.height = image.height() / scale;
    thumb.grey.resize(static_cast<std::size_t>(thumb.width) * static_cast<std::size_t>(thumb.height));
    const std::vector<std::uint32_t> argb = image.premultipliedARGB();
    for (int y = 0; y < thumb.height; ++y)
        for (int x = 0; x < thumb.width; ++x) {
            unsigned sum = 0;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    const std::uint32_t p = argb[static_cast<std::size_t>(y * scale + dy) *
                                                     static_cast<std::size_t>(image.width()) +
                                                 static_cast<std::size_t>(x * scale + dx)];
                    sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
                }
            thumb.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(thumb.width) +
                       static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(sum / (3u * scale * scale));
        }
    return thumb;
}

// A point differs visibly when its grey level moves by more than this (of 255).
constexpr int kVisibleStep = 24;

double shareDiffering(const Thumb& a, const Thumb& b) {
    if (a.width != b.width || a.height != b.height || a.grey.empty()) return 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.grey.size(); ++i)
        differing += std::abs(int(a.grey[i]) - int(b.grey[i])) > kVisibleStep;
    return static_cast<double>(differing) / static_cast<double>(a.grey.size());
}

struct Picture {
    std::string file, road, screen;
    std::string before;  // other roads' lines printed since the picture before
    std::string lines;   // its own road's lines printed since then
    Thumb thumb;
    std::string unsettled;  // why its screen was not yet still when it was taken ("" when it was)
};

struct State {
    std::filesystem::path folder;
    std::ostream* out = nullptr;
    std::streambuf* original = nullptr;
    std::unique_ptr<Tee> tee;
    std::vector<Picture> pictures;
    std::string after;  // printed after the last picture, once stopped
    std::string verdict;
    std::vector<std::string> notes;  // one per picture nearly identical to an earlier one or unsettled
    double settleLimit = Snapshots::kSettleLimitSeconds;
    bool stopped = false;
};

std::function<bool()>& settledWhen() {
    static std::function<bool()> settled;
    return settled;
}

std::unique_ptr<State>& state() {
    static std::unique_ptr<State> s;
    return s;
}

constexpr int kPointScale = 3;

// A shown view (or one inside it) that is not yet where, or as opaque, as it is going; null when none.
const ui::View* moving(const ui::View& view) {
    if (view.isHidden()) return nullptr;
    const ui::Layer& layer = view.layer();
    if (layer.presentationOpacity() != layer.opacity() || layer.presentationFrame() != layer.frame() ||
        layer.presentationBackgroundColor() != layer.backgroundColor())
        return &view;
    for (const auto& sub : view.subviews())
        if (const ui::View* found = moving(*sub)) return found;
    return nullptr;
}

// Why the screen is not still yet ("" when it is).
std::string unsettledBy() {
    for (const auto& window : ui::Window::windowsBackToFront())
        if (const ui::View* view = moving(*window)) return "a " + view->className() + " still moved";
    if (settledWhen() && !settledWhen()()) return "pictures it asked for had not arrived";
    return "";
}

// Still, and still once what fell due meanwhile has run: an animation's end (a toast taking itself
// away) comes on the turn after the one that shows it ended.
bool still() {
    if (!unsettledBy().empty()) return false;
    ns::RunLoop::runUntilIdle();
    return unsettledBy().empty();
}

// The user centre's tab and page names, as the file names give them.
constexpr std::pair<const char*, const char*> kEnglish[] = {
    {"我的", "home"},    {"福利", "welfare"}, {"活动", "activities"}, {"礼包", "gifts"},
    {"开服", "servers"}, {"任务", "tasks"},   {"攻略", "guides"},     {"评论", "reviews"},
    {"客服", "service"}, {"已使用", "used"},  {"不可用", "unusable"},
};

// The text with the known names in English and any other non-ASCII text in pinyin.
std::string ascii(std::string text) {
    for (const auto& [chinese, english] : kEnglish)
        for (std::size_t at = text.find(chinese); at != std::string::npos; at = text.find(chinese, at))
            text.replace(at, std::string_view(chinese).size(), std::string(" ") + english + " ");
    return ns::transliterate(text, "Any-Latin; Latin-ASCII; [:^ASCII:] Remove").value_or(text);
}

std::string slug(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(std::tolower(c)));
        else if (!out.empty() && out.back() != '-')
            out.push_back('-');
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.substr(0, 60);
}

// The lines of `text` tagged "[road]" and the others, each kept whole and in order.
std::pair<std::string, std::string> splitByRoad(const std::string& text, const std::string& road) {
    std::pair<std::string, std::string> parts;
    const std::string tag = "[" + road + "]";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        (line.starts_with(tag) ? parts.first : parts.second) += line + "\n";
    return parts;
}

// The lines that say how the roads ended.
std::string verdictOf(const std::string& text) {
    std::string verdict;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("kxgame: ") && line.find("road") != std::string::npos) verdict += line + "\n";
    return verdict;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out.push_back(c);
    }
    return out;
}

std::string unsettledNote(const Picture& p, double limit) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", limit);
    return "pictured before the screen settled: after " + std::string(seconds) + " s " + p.unsettled;
}

void writeIndex(const State& s) {
    std::ofstream html(s.folder / "index.html", std::ios::trunc);
    html << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>kxgame screens</title>\n"
            "<style>body{font-family:sans-serif;margin:2em;background:#f4f4f4}"
            "section{display:flex;gap:2em;align-items:flex-start;margin-bottom:2em}"
            "img{width:375px;border:1px solid #999;background:#000}"
            "pre{white-space:pre-wrap;font-size:13px;max-width:60em}pre.log{color:#666}h2{font-size:16px}"
            "p.unsettled{color:#b00;max-width:375px}"
            "</style>\n"
            "</head><body>\n<h1>kxgame: the screens each road passed, in order</h1>\n";
    auto log = [&](const std::string& lines) {
        if (!lines.empty()) html << "<pre class=\"log\">" << escaped(lines) << "</pre>\n";
    };
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
        const Picture& p = s.pictures[i];
        log(p.before);
        html << "<section><div><h2>" << (i + 1) << ". " << escaped(p.road) << ": " << escaped(p.screen)
             << "</h2><img src=\"" << escaped(p.file) << "\" alt=\"" << escaped(p.screen) << "\">";
        if (!p.unsettled.empty())
            html << "<p class=\"unsettled\">" << escaped(unsettledNote(p, s.settleLimit)) << "</p>";
        html << "</div><pre>" << escaped(p.lines) << "</pre></section>\n";
    }
    if (s.stopped) {
        log(s.after);
        std::string notes;
        for (const std::string& note : s.notes) notes += note + "\n";
        html << "<h2 id=\"verdict\">Verdict</h2>\n<pre>" << escaped(notes + s.verdict) << "</pre>\n";
    }
    html << "</body></html>\n";
}

}  // namespace

bool Snapshots::start(const std::string& folder, std::ostream& out, std::string& error, double settleLimit) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        error = "cannot make the snapshot folder " + folder + (ec ? ": " + ec.message() : "");
        return false;
    }
    auto s = std::make_unique<State>();
    s->folder = folder;
    s->settleLimit = settleLimit;
    s->out = &out;
    s->original = out.rdbuf();
    s->tee = std::make_unique<Tee>(s->original);
    out.rdbuf(s->tee.get());
    state() = std::move(s);
    writeIndex(*state());
    return true;
}

std::string Snapshots::fileName(std::size_t n, const std::string& road, const std::string& screen) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", n);
    return std::string(number) + "-" + slug(road + " " + ascii(screen)) + ".png";
}

void Snapshots::take(const std::string& road, const std::string& screen,
                     const std::function<void()>& captured) {
    State* s = state().get();
    if (!s) {
        if (captured) captured();
        return;
    }
    // The turn that draws the screen comes first: what it starts to move is waited for too.
    ns::RunLoop::runUntilIdle();
    // Waits for the screen, however long a loaded machine makes its animations' ends and pictures take.
    const bool settled = ns::RunLoop::runUntil(still, s->settleLimit);
    auto image = ui::Window::screenPicture();
    if (captured) captured();
    auto [own, others] = splitByRoad(s->tee->take(), road);
    Picture p{
        fileName(s->pictures.size() + 1, road, screen), road, screen, std::move(others), std::move(own), {},
        settled ? std::string() : unsettledBy()};
    auto png = image ? img::codec::encodePNG(*image) : std::nullopt;
    if (!png) {
        *s->out << "[snapshots] no picture of " << road << ": " << screen << "\n";
        return;
    }
    p.thumb = thumbOf(*image, kPointScale);
    if (!p.unsettled.empty())
        s->notes.push_back("kxgame: note: the picture " + p.file + " was " +
                           unsettledNote(p, s->settleLimit));
    for (const Picture& earlier : s->pictures) {
        const double share = shareDiffering(earlier.thumb, p.thumb);
        if (share >= Snapshots::kNearCopyShare) continue;
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.2f", share * 100);
        s->notes.push_back("kxgame: note: the picture " + p.file + " is nearly identical to " + earlier.file +
                           " (" + percent + " % of the screen differs)");
        break;
    }
    std::ofstream file(s->folder / p.file, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    s->pictures.push_back(std::move(p));
    writeIndex(*s);
}

bool Snapshots::started() {
    return state() != nullptr;
}

void Snapshots::setSettledWhen(std::function<bool()> settled) {
    settledWhen() = std::move(settled);
}

double Snapshots::difference(const cg::Image& a, const cg::Image& b, int scale) {
    return shareDiffering(thumbOf(a, scale), thumbOf(b, scale));
}

void Snapshots::stop(int exitCode) {
    State* s = state().get();
    if (!s) return;
    for (const std::string& note : s->notes) *s->out << note << "\n";
    s->out->flush();
    s->out->rdbuf(s->original);
    s->after = s->tee->take();
    s->verdict = verdictOf(s->after);
    if (s->verdict.empty()) s->verdict = "kxgame ended with exit code " + std::to_string(exitCode) + "\n";
    s->stopped = true;
    writeIndex(*s);
    state().reset();
}
