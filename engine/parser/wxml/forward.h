#pragma once

namespace zrv::wxml {

struct WxmlNode;
class WxmlParser;

} // namespace zrv::wxml
