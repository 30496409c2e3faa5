#include "app/main_window.h"

// Built with the client mode.
void EnhancedVorizuZovivede::on_tcp_connect_result(const TcpConnectResult &) {}
void EnhancedVorizuZovivede::connect_tcp_client_message() {}
void EnhancedVorizuZovivede::disconnect_tcp_client_message() {}
void EnhancedVorizuZovivede::tcp_client_message_worker(const std::shared_ptr<TcpClientSession> &) {}
void EnhancedVorizuZovivede::bind_udp_message() {}
void EnhancedVorizuZovivede::close_udp_message() {}
void EnhancedVorizuZovivede::udp_message_worker(const std::shared_ptr<UdpSession> &) {}
void EnhancedVorizuZovivede::send_message_data() {}
void EnhancedVorizuZovivede::on_message_auto_send_toggled(bool) {}
void EnhancedVorizuZovivede::start_message_auto_send() {}
void EnhancedVorizuZovivede::stop_message_auto_send() {}
void EnhancedVorizuZovivede::message_auto_send_data() {}
void EnhancedVorizuZovivede::on_message_hex_send_toggled(bool) {}
