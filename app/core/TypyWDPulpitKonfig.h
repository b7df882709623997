// TypyWDPulpitKonfig: the desktop-connection settings as a persistent class, and the
// three gateway values the main window connects with.
#pragma once

#include "TypyPolBazowe.h"
#include "rtcPortalSettings.h"

namespace zorvex {

// Declares AdresSerwera, PortSerwera, Login, WinHTTP and Proxy by field index; other
// indexes are answered by TObiekt. The program creates no instance of it: its class
// functions give the gateway address, port and secure key, read from the settings file
// (zorvex.conf, the one home of the connection settings).
//
// Threads: main thread (instances: one thread at a time).
class TWDPulpitKonfig : public TObiekt {
 public:
  enum TPole { pAdresSerwera = 0, pPortSerwera = 1, pLogin = 2, pWinHTTP = 3, pProxy = 4 };

  // The gateway port the program connects to when the settings name none.
  static constexpr int16_t kPortBramy = kGatewayPort;

  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis();
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  // Published properties.
  RtcString AdresSerwera() const { return PobierzString(pAdresSerwera); }
  void SetAdresSerwera(std::string_view v) { UstawString(pAdresSerwera, v); }
  int16_t PortSerwera() const { return PobierzSmallint(pPortSerwera); }
  void SetPortSerwera(int16_t v) { UstawSmallint(pPortSerwera, v); }
  RtcString Login() const { return PobierzString(pLogin); }
  void SetLogin(std::string_view v) { UstawString(pLogin, v); }
  bool WinHTTP() const { return PobierzBoolean(pWinHTTP); }
  void SetWinHTTP(bool v) { UstawBoolean(pWinHTTP, v); }
  bool Proxy() const { return PobierzBoolean(pProxy); }
  void SetProxy(bool v) { UstawBoolean(pProxy, v); }

  // --- class functions: the gateway values
  // The settings of the running program (TRtcPortalSettings::Load next to
  // ProgramFileName()); raises Exception for a settings file that cannot be read.
  static TRtcPortalSettings Ustawienia();
  // The gateway host: the settings' "gateway" without a port.
  static RtcString AdresBramy(const TRtcPortalSettings& s);
  // The gateway port as decimal text: kGatewayPort, unless the settings' "gateway" names a
  // port ("HOST:PORT", as zorvex-tool accepts it).
  static RtcString PortBramy(const TRtcPortalSettings& s);
  // The secure key the gateway expects ("secure_key"; empty when none is set). Secret:
  // never log or show it.
  static RtcString KluczBramy(const TRtcPortalSettings& s);
};

}  // namespace zorvex
