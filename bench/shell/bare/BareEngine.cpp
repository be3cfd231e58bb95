// bare_engine URL: the baseline of the shell's start-up. A program that does nothing but start the web
// engine (GTK, a web context, an offscreen window with one web view), load the page at URL and wait
// for the first script message the page posts (its "log" on load), then print "answered" and exit 0.
// Exits 1 when the load fails or nothing is heard within 30 s.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

int outcome = 1;

void heard(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::printf("answered\n");
    std::fflush(stdout);
    outcome = 0;
    gtk_main_quit();
}

gboolean failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    std::fprintf(stderr, "bare_engine: %s did not load: %s\n", uri, error ? error->message : "?");
    gtk_main_quit();
    return TRUE;
}

gboolean tooLong(gpointer) {
    std::fprintf(stderr, "bare_engine: no answer within 30 s\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 || !gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "usage: bare_engine URL (with a display)\n");
        return 2;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::log", G_CALLBACK(heard), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "log");
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-failed", G_CALLBACK(failed), nullptr);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 375, 667);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    g_timeout_add_seconds(30, tooLong, nullptr);
    gtk_main();
    return outcome;
}
