#pragma once

namespace zrv::wxml {

class WxmlAttrs;
struct WxmlNode;
class WxmlParser;

} // namespace zrv::wxml
