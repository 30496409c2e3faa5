// The catalogue rows of both languages, block by block as the window uses them, and the lookup.
#include "common/catalogue.h"

namespace {

// Turns a compiled-in table of UTF-8 literals into one hash per language and serves texts from
// those hashes. load_translations() files the two texts of each row under the same key;
// lookup_text() picks the hash of the language, finds the key and passes the text through
// fill_placeholders(). No catalogue is kept here: the caller holds it and hands it in for each
// lookup. The codes "en" and "zh" tie the steps together, since they name the hashes and are also
// what normalized_language() returns.
struct Row {
    // Must be unique in the table: the hashes are filled with insert(), which replaces, so a
    // second row with the same key would silently win over the first in both languages.
    const char *key;
    // Holds as many "{}" as the other language's text, because callers pass the same arguments
    // whichever language is shown. The marks carry no numbers, so the arguments must also make
    // sense in the same order in both texts.
    const char *en;
    // The last field, so it suffers from a comma lost between two literals: the compiler joins
    // them, this pointer stays null, and fromUtf8() makes an empty text of it. The lookup would
    // then show nothing instead of falling back to the key.
    const char *zh;
};

// One row per key so that both languages always hold the same keys.
const Row kRows[] = {
    // Window, tabs and menus
    {"window_title", "Corvane (Linux)", "Corvane (Linux版)"},
    {"basic_debug", "Serial Debug", "串口调试"},
    {"message_debug", "Message Debug", "报文调试"},
    {"device_info", "Device Console", "设备控制台"},
    {"multi_serial", "Serial Network Debug", "串口网络调试"},
    {"system_menu", "System[S]", "系统[S]"},
    {"exit", "Exit", "退出"},
    {"window_menu", "Window[W]", "窗口[W]"},
    {"minimize", "Minimize", "最小化"},
    {"language", "Language", "语言"},
    {"chinese", "中文", "中文"},
    {"english", "English", "English"},
    {"help_menu", "Help[H]", "帮助[H]"},
    {"about", "About", "关于"},
    // Additions: the quit key named in the exit entry's tooltip; the notice when no installed font
    // can show Chinese.
    {"exit_key_tip", "Ctrl+Q closes the window", "Ctrl+Q 关闭窗口"},
    {"chinese_font_missing",
     "No installed font can show Chinese, so Chinese texts appear as empty boxes. Install the package "
     "fonts-wqy-microhei (or fonts-noto-cjk) and start Corvane again.",
     "没有已安装的字体能显示中文，中文文字会显示为空方框。请安装软件包 fonts-wqy-microhei（或 fonts-noto-cjk）后重新启动 Corvane。"},

    // Message-box titles and dialog buttons
    {"warning", "Warning", "警告"},
    {"error", "Error", "错误"},
    {"success", "Success", "成功"},
    {"info", "Info", "信息"},
    {"ok", "OK", "确定"},
    {"cancel", "Cancel", "取消"},

    // Serial debug tab: widgets
    {"comm_port", "Communication Port", "通信端口"},
    {"add_serial_port", "Add Port", "添加串口"},
    {"delete_serial_port", "Delete Port", "删除串口"},
    {"refresh_serial_ports", "Refresh", "刷新串口列表"},
    {"serial_port", "Serial Port", "串口号"},
    {"parity_bit", "Parity", "校验位"},
    {"packet_time", "Packet Time (ms)", "单包数据时间 (ms)"},
    {"open_serial", "Open Serial", "打开串口"},
    {"close_serial", "Close Serial", "关闭串口"},
    {"hex_send_option", "HEX Send", "按16进制发送"},
    {"clear_after_send", "Clear After Send", "发送完自动清空"},
    {"loop_send", "Loop Send", "循环发送"},
    {"send_interval", "Send Interval (ms)", "发送间隔（毫秒）"},
    {"infinite", "Infinite", "无限"},
    {"append_chars", "Append Chars", "自动附加字符"},
    {"clear_display", "Clear Display", "清除显示"},
    {"stop_auto_send", "Stop Auto Send", "停止自动发送"},
    {"save_to_file", "Save to File", "接收存为文件"},
    {"auto_line_wrap", "Auto Line Wrap", "自动换行显示"},
    {"show_time", "Show Time", "显示接收时间"},
    {"hex_display_option", "HEX Display", "十六进制显示"},
    {"send_count", "Send: {} bytes", "发送: {} 字节"},
    {"receive_count", "Receive: {} bytes", "接收: {} 字节"},
    {"rate", "Rate: {} B/s", "速率: {} B/s"},
    {"added_serial_ports", "Added Serial Ports", "已添加串口"},
    {"baud_rate", "Baud Rate", "波特率"},
    {"stop_bit", "Stop Bit", "停止位"},
    {"data_send", "Data Send", "数据发送"},
    {"open_file_source", "Open File Source", "打开文件数据源"},
    {"load_file", "Load File", "加载文件"},
    {"loop_count", "Loop Count", "循环次数"},
    {"auto_reply", "Auto Reply", "自动回复"},
    {"custom_reply", "Custom Reply", "自定义回复"},
    {"send", "Send", "发送"},
    // Addition: the send key, named in the tooltip of every send box (serial tab, message tab, panels).
    {"send_key_tip", "Ctrl+Return sends this text", "Ctrl+Return 发送此文本"},
    {"data_receive", "Data Receive", "数据接收"},
    {"data_statistics", "Data Statistics", "数据统计"},
    {"clear_stats", "Clear Stats", "清零统计"},

    // Serial debug tab: messages and dialogs
    {"select_port", "Please select serial port", "请选择串口端口"},
    {"serial_open_success", "Serial port opened successfully", "串口打开成功"},
    {"serial_close_success", "Serial port closed successfully", "串口关闭成功"},
    {"serial_open_failed", "Open serial port failed: {}", "打开串口失败: {}"},
    {"serial_not_open", "Serial port not open", "串口未打开"},
    {"no_data_to_send", "No data to send", "没有要发送的数据"},
    {"send_failed", "Send failed: {}", "发送失败: {}"},
    {"read_serial_error", "Read serial error: {}", "读取串口错误: {}"},
    {"save_receive", "Save Receive Data", "保存接收数据"},
    {"load_send", "Load Send Data", "加载发送数据"},
    {"save_file_error", "Save file failed: {}", "保存文件失败: {}"},
    {"load_file_error", "Load file failed: {}", "加载文件失败: {}"},
    {"save_success", "Receive data saved successfully", "接收数据保存成功"},
    {"load_success", "Send data loaded successfully", "发送数据加载成功"},
    {"select_serial_port", "Select Port", "选择串口"},
    {"serial_port_name", "Port Name", "串口名称"},
    {"serial_port_already_added", "Port already added", "该串口已添加"},
    {"serial_port_added_success", "Port added", "串口添加成功"},
    {"serial_port_deleted_success", "Port deleted", "串口删除成功"},
    {"no_serial_port_selected", "Select a port", "请选择要删除的串口"},
    {"auto_send_started", "Auto send started", "自动发送开始"},
    {"auto_send_stopped", "Auto send stopped", "自动发送停止"},
    {"auto_send_completed", "Auto send completed", "自动发送完成"},
    {"interval", "Interval", "间隔"},
    {"loop", "Loop", "循环"},
    // Serial tab: line control, modem lines, status bar and sends in the background
    {"data_bits", "Data Bits", "数据位"},
    {"flow_control", "Flow Control", "流控"},
    {"dtr", "DTR", "DTR"},
    {"rts", "RTS", "RTS"},
    {"send_break", "Send Break", "发送Break"},
    {"modem_line_on", "{}: on", "{}: 开"},
    {"modem_line_off", "{}: off", "{}: 关"},
    {"modem_line_unavailable", "{}: n/a", "{}: 不可用"},
    {"no_modem_lines", "This device has no modem control lines", "此设备没有调制解调器控制线"},
    {"modem_control_failed", "Modem line control failed: {}", "控制线操作失败: {}"},
    {"invalid_baud_rate", "Invalid baud rate: {}", "无效的波特率: {}"},
    {"settings_refused", "The port refused the settings: {}", "串口拒绝了该设置: {}"},
    {"flow_none", "no flow control", "无流控"},
    {"port_state_open", "Open", "已打开"},
    {"port_state_closed", "Closed", "已关闭"},
    {"port_state_gone", "Open, device gone", "已打开，设备已断开"},
    {"send_progress", "Sending: {} bytes", "正在发送: {} 字节"},
    {"stop_send", "Stop Send", "停止发送"},
    {"send_stopped", "Send stopped: {} bytes written", "发送已停止: 已写入 {} 字节"},
    {"send_no_progress", "the device took no byte for {} ms", "设备 {} 毫秒内未接收任何字节"},
    {"bytes_written", "{} bytes written", "已写入 {} 字节"},
    // Serial tab: logging the receive display, loading the send box
    {"log_to_file", "Log to File", "记录到文件"},
    {"log_file_title", "Log Received Data to File", "将接收数据记录到文件"},
    {"log_file_error", "Cannot write the log file: {}", "无法写入日志文件: {}"},
    {"load_not_regular_file", "not a regular file", "不是普通文件"},
    {"load_file_too_large", "the file holds {} bytes, more than the 1 MiB (1048576 bytes) the send box takes",
     "文件有 {} 字节，超过发送框可容纳的 1 MiB (1048576 字节)"},

    // Message debug tab
    {"network_settings", "Network Settings", "网络连接设置"},
    {"type_label", "Type:", "连接方式:"},
    {"tcp_server", "TCP Server", "TCP服务器"},
    {"tcp_client", "TCP Client", "TCP客户端"},
    {"connection_status", "Status", "连接状态"},
    {"not_connected", "Not Connected", "未连接"},
    {"connected", "Connected", "已连接"},
    {"server_running", "Server Running", "服务器运行中"},
    {"udp_ready", "UDP Ready", "UDP就绪"},
    {"udp_dropped", "Dropped by the system: {}", "被系统丢弃：{}"},
    {"connect", "Connect", "连接"},
    {"start_server", "Start Server", "启动服务器"},
    {"stop_server", "Stop Server", "停止服务器"},
    {"connect_server", "Connect", "连接服务器"},
    {"disconnect_server", "Disconnect", "断开连接"},
    {"bind", "Bind", "绑定"},
    {"close", "Close", "关闭"},
    {"send_interval_ms", "Interval (ms)", "发送间隔(ms)"},
    {"hex_send", "HEX Send", "HEX发送"},
    {"info_display", "Info Display", "信息显示"},
    {"hex_display", "HEX Display", "HEX显示"},
    {"clear_manually", "Clear Manually", "手动清除"},
    {"filter_rule", "Filter:", "过滤规则："},
    {"all", "All", "全部"},
    {"search_target", "Search:", "查找目标："},
    {"search_next", "Next", "查找下一个"},
    // Addition: the key that reaches the search box, named in its tooltip.
    {"search_key_tip", "Ctrl+F puts the cursor here", "Ctrl+F 将光标移到此处"},
    {"destination", "Dest", "目的"},
    {"invalid_port", "Invalid port", "端口号无效"},
    {"invalid_ip", "Invalid IP", "IP地址无效"},
    {"local_ip", "Local IP", "本地IP"},
    {"local_port", "Local Port", "本地端口"},
    {"target_ip", "Target IP", "目标IP"},
    {"target_port", "Target Port", "目标端口"},
    {"message_send", "Message Send", "报文发送"},
    {"auto_send", "Auto Send", "自动发送"},
    {"clear", "Clear", "清空"},
    {"auto_clear", "Auto Clear", "自动清空"},
    {"time", "Time", "时间"},
    {"type", "Type", "类型"},
    {"source", "Source", "来源"},
    {"content", "Content", "内容"},

    // Device console tab
    {"discovery_method", "Method:", "发现方式:"},
    {"all_interfaces", "All Interfaces", "所有接口"},
    {"local_interfaces", "Local Interfaces", "本地链接接口"},
    {"ethernet_interfaces", "Ethernet", "网线链接接口"},
    {"wlan_interfaces", "WLAN", "WLAN接口"},
    {"bluetooth_interfaces", "Bluetooth", "蓝牙接口"},
    {"start_discovery", "Start", "开始发现"},
    {"discovery_started", "Starting discovery...", "开始接口发现..."},
    {"discovery_error", "Discovery failed: {}", "设备发现失败: {}"},
    {"discovery_completed", "Discovery completed, found {} interfaces", "接口发现完成，共发现 {} 个接口"},
    {"network_interfaces", "Network Interfaces", "网络接口列表"},
    {"interface_name", "Interface", "接口名称"},
    {"ip_address", "IP Address", "IP地址"},
    {"mac_address", "MAC Address", "MAC地址"},
    {"clear_all", "Clear All", "清除全部"},
    {"select_interface_to_delete", "Select interface", "请选择要删除的接口"},
    {"confirm_delete_interface", "Delete selected interface?", "确定要删除选中的接口吗？"},
    {"confirm_clear_all_interfaces", "Clear all interfaces?", "确定要清除所有接口吗？"},
    {"discovery_settings", "Discovery Settings", "发现设置"},
    {"netmask", "Netmask", "子网掩码"},
    {"status", "Status", "状态"},
    {"refresh", "Refresh", "刷新"},
    {"delete", "Delete", "删除"},

    // Virtual serial ports tab, port control panels and dialogs
    {"virtual_serial_network", "Virtual Serial-Network", "虚拟串口-网络连接"},
    {"create_virtual_serial", "Create Virtual Serial Pair", "创建虚拟串口对"},
    {"modify_serial_port", "Modify Serial Info", "修改串口信息"},
    {"serial_name", "Serial Name", "串口名称"},
    {"com_port", "COM Port", "COM口"},
    {"port_number", "Port:", "端口号："},
    {"serial_params", "Serial Parameters", "串口参数"},
    {"monitoring", "Monitoring", "监控中"},
    {"send_data", "Send", "发送数据"},
    {"receive_data", "Receive", "接收数据"},
    {"enter_data_to_send", "Enter data to send...", "请输入要发送的数据..."},
    {"bytes_sent", "Bytes Sent", "已发送字节"},
    {"bytes_received", "Bytes Received", "已接收字节"},
    {"virtual_serial_tool", "Virtual Serial Tool", "虚拟串口工具"},
    {"virtual_serial_info_linux", "Use socat or tty0tty to create virtual serial ports on Linux",
     "Linux下使用 socat 或 tty0tty 创建虚拟串口"},
    {"permission_info_linux", "Note: Virtual serial ports may require sudo permission",
     "提示：使用虚拟串口可能需要 sudo 权限"},
    {"ip_address_label", "IP Address:", "IP地址："},
    {"port_number_label", "Port:", "端口号："},
    {"no_virtual_serial_selected", "Select a port", "请选择要操作的虚拟串口"},
    {"virtual_serial_deleted", "Virtual serial deleted", "虚拟串口删除成功"},
    {"virtual_serial_modified", "Virtual serial modified", "虚拟串口修改成功"},
    {"confirm_delete", "Confirm Delete", "确认删除"},
    {"confirm_delete_message", "Delete virtual port '{}'?\nThis will also delete the paired port.",
     "确定要删除虚拟串口 '{}' 吗？\n注意：这将删除配对的另一个端口。"},
    {"delete_virtual_serial", "Delete Virtual Serial", "删除虚拟串口"},
    {"virtual_serial_ports", "Virtual Serial Ports", "虚拟串口列表"},
};

} // namespace

// Makes a complete new catalogue on each call, converting every row to QString, so the result is
// meant to be kept and not rebuilt per lookup. It reads nothing but the table above and therefore
// has no failure to report.
Catalogue load_translations()
{
    Catalogue catalogue;
    QHash<QString, QString> &en = catalogue[QStringLiteral("en")];
    QHash<QString, QString> &zh = catalogue[QStringLiteral("zh")];
    // One pass fills both hashes, which is what keeps their key sets equal: a key found in one
    // language is found in the other too.
    for (const Row &row : kRows) {
        // The literals are decoded as UTF-8 whatever the system locale is; a locale-dependent
        // conversion could garble the Chinese texts.
        const QString key = QString::fromUtf8(row.key);
        en.insert(key, QString::fromUtf8(row.en));
        zh.insert(key, QString::fromUtf8(row.zh));
    }
    return catalogue;
}

// Scans text once and builds the result beside it, so the untouched original can still be returned
// when a problem turns up halfway. Filling is all or nothing: "{} of {}" with the single argument
// "3" gives "{} of {}", not "3 of {}".
QString fill_placeholders(const QString &text, const QStringList &args)
{
    // The scan below would end with the same text when there are no arguments, so this only spares
    // the work of copying it character by character.
    if (args.isEmpty())
        return text;
    QString out;
    // Room for the text plus some growth from the arguments; longer ones still fit, as the string
    // grows by itself. "Send: {} bytes" has 14 characters and so reserves 30.
    out.reserve(text.size() + 16);
    int next_arg = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The bounds test comes before the look at the next character, since at() must not be
        // called past the end. A "{" in the last position fails it and is caught by the stray
        // brace branch instead.
        if (c == QLatin1Char('{') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}')) {
            // Too few arguments: what out holds so far is dropped.
            if (next_arg >= args.size())
                return text;
            // The argument goes straight to out and is not scanned again, so braces inside it, in
            // a file name or an error message for instance, are kept as they are and use up no
            // further argument.
            out += args.at(next_arg++);
            // Steps over the "}" as well, which would otherwise be taken for a stray brace on the
            // next round. In "{}: on" the mark starts at 0, i becomes 1 here and 2 by the loop,
            // and copying goes on with the colon.
            ++i;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            // Reached by a brace outside a pair, so forms such as "{0}" or "{{}" are not
            // supported: the first brace there is not directly followed by "}", and the whole text
            // comes back unfilled. A text that takes arguments therefore cannot contain a literal
            // brace.
            return text;
        } else {
            out += c;
        }
    }
    return out;
}

// Gives back something to display in every case: the filled text, the unfilled text when the
// arguments do not suit it, or the key itself. A caller cannot tell from the result alone that a
// lookup missed.
QString lookup_text(const Catalogue &catalogue, const QString &language, const QString &key,
                    const QStringList &args)
{
    // The language is used as given, without normalized_language(). A code with no table, "fr" for
    // example, therefore yields bare keys and not the English texts, so callers should normalize
    // the code first.
    const auto table = catalogue.constFind(language);
    if (table == catalogue.constEnd())
        return key;
    // Searching with constFind() keeps an absent key apart from a key whose text is empty; value()
    // would return an empty string for both.
    const auto found = table->constFind(key);
    // The arguments are dropped along with the miss: an unknown key "foo" with the argument "5"
    // shows as "foo".
    if (found == table->constEnd())
        return key;
    return fill_placeholders(*found, args);
}

// Brings a code from outside into the set that load_translations() has tables for. Both possible
// results must stay equal to the names used there, or lookup_text() would find no table and return
// keys.
QString normalized_language(const QString &code)
{
    // The comparison is exact and case-sensitive: "ZH" and "zh_CN" do not match and end up as
    // English.
    if (code == QLatin1String("zh"))
        return code;
    // Serves "en" itself as well as an empty or unknown code, so no separate test for "en" is
    // needed.
    return QStringLiteral("en");
}
