#include "demo/Snapshots.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <vector>

#include "platform/imageio/ImageDestination.h"
#include "platform/runloop/RunLoop.h"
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

struct Picture {
    std::string file, road, screen, lines;
};

struct State {
    std::filesystem::path folder;
    std::ostream* out = nullptr;
    std::streambuf* original = nullptr;
    std::unique_ptr<Tee> tee;
    std::vector<Picture> pictures;
};

std::unique_ptr<State>& state() {
    static std::unique_ptr<State> s;
    return s;
}

// Screens slide and fade in over about a third of a second: the picture waits for them.
constexpr double kSettleSeconds = 0.6;

std::string slug(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(static_cast<char>(std::tolower(c)));
        else if (!out.empty() && out.back() != '-')
            out.push_back('-');
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.substr(0, 48);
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

void writeIndex(const State& s) {
    std::ofstream html(s.folder / "index.html", std::ios::trunc);
    html << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>kxgame screens</title>\n"
            "<style>body{font-family:sans-serif;margin:2em;background:#f4f4f4}"
            "section{display:flex;gap:2em;align-items:flex-start;margin-bottom:2em}"
            "img{width:375px;border:1px solid #999;background:#000}"
            "pre{white-space:pre-wrap;font-size:13px;max-width:60em}h2{font-size:16px}</style>\n"
            "</head><body>\n<h1>kxgame: the screens each road passed, in order</h1>\n";
    for (std::size_t i = 0; i < s.pictures.size(); ++i) {
        const Picture& p = s.pictures[i];
        html << "<section><div><h2>" << (i + 1) << ". " << escaped(p.road) << ": " << escaped(p.screen)
             << "</h2><img src=\"" << escaped(p.file) << "\" alt=\"" << escaped(p.screen) << "\"></div><pre>"
             << escaped(p.lines) << "</pre></section>\n";
    }
    html << "</body></html>\n";
}

}  // namespace

bool Snapshots::start(const std::string& folder, std::ostream& out, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        error = "cannot make the snapshot folder " + folder + (ec ? ": " + ec.message() : "");
        return false;
    }
    auto s = std::make_unique<State>();
    s->folder = folder;
    s->out = &out;
    s->original = out.rdbuf();
    s->tee = std::make_unique<Tee>(s->original);
    out.rdbuf(s->tee.get());
    state() = std::move(s);
    writeIndex(*state());
    return true;
}

void Snapshots::take(const std::string& road, const std::string& screen) {
    State* s = state().get();
    if (!s) return;
    ns::RunLoop::runUntil([] { return false; }, kSettleSeconds);
    auto image = ui::Window::screenPicture();
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", s->pictures.size() + 1);
    Picture p{std::string(number) + "-" + slug(road + " " + screen) + ".png", road, screen, s->tee->take()};
    auto png = image ? img::codec::encodePNG(*image) : std::nullopt;
    if (!png) {
        *s->out << "[snapshots] no picture of " << road << ": " << screen << "\n";
        return;
    }
    std::ofstream file(s->folder / p.file, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    s->pictures.push_back(std::move(p));
    writeIndex(*s);
}

void Snapshots::stop() {
    State* s = state().get();
    if (!s) return;
    s->out->flush();
    s->out->rdbuf(s->original);
    state().reset();
}
