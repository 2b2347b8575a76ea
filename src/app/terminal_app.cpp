#include "app/terminal_app.h"

#include "shell/log.h"

TerminalApp::TerminalApp() { log_line("окно открыто"); }

void TerminalApp::update() {}

void TerminalApp::on_exit() { log_line("окно закрыто"); }
