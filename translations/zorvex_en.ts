<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ProcessPriority</name>
    <message>
        <source>WYSOKI</source>
        <translation>HIGH</translation>
    </message>
    <message>
        <source>NORMALNY</source>
        <translation>NORMAL</translation>
    </message>
    <message>
        <source>NISKI</source>
        <translation>LOW</translation>
    </message>
    <message>
        <source>Priorytet %1 wymaga uprawnień, których program nie ma; obowiązuje %2.</source>
        <translation>Priority %1 needs a permission the program does not have; %2 stays in force.</translation>
    </message>
</context>
<context>
    <name>RtcControlSession</name>
    <message>
        <source>Zalogowany jako &quot;%1&quot;.</source>
        <translation>Logged in as &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Połączony jako &quot;%1&quot;.</source>
        <translation>Connected as &quot;%1&quot;.</translation>
    </message>
    <message>
        <source> Ponowne logowanie za %1 s.</source>
        <translation> Logging in again in %1 s.</translation>
    </message>
    <message>
        <source>serwer odrzucił połączenie.</source>
        <translation>the server refused the connection.</translation>
    </message>
    <message>
        <source>serwer nie odpowiada.</source>
        <translation>the server does not answer.</translation>
    </message>
    <message>
        <source>nie znaleziono serwera o tej nazwie.</source>
        <translation>no server of that name was found.</translation>
    </message>
    <message>
        <source>błąd połączenia szyfrowanego (TLS).</source>
        <translation>the encrypted connection (TLS) failed.</translation>
    </message>
    <message>
        <source>nieprawidłowy klucz bezpieczeństwa.</source>
        <translation>wrong secure key.</translation>
    </message>
    <message>
        <source>ta nazwa użytkownika jest już zalogowana.</source>
        <translation>this user name is already logged in.</translation>
    </message>
</context>
<context>
    <name>teksty</name>
    <message>
        <source>Kliknij &quot;Zaloguj&quot; aby połączyć się z serwerem Wendor Software</source>
        <translation>Click &quot;Log in&quot; to connect to the Wendor Software server</translation>
    </message>
    <message>
        <source>Tworzenie połączenia ...</source>
        <translation>Creating the connection ...</translation>
    </message>
    <message>
        <source>Logowanie do serwera Wendor Software ...</source>
        <translation>Logging in to the Wendor Software server ...</translation>
    </message>
    <message>
        <source>Wylogowany</source>
        <translation>Logged out</translation>
    </message>
    <message>
        <source>Błąd połączenia z serwerem Wendor Software</source>
        <translation>Error connecting to the Wendor Software server</translation>
    </message>
    <message>
        <source>Wprowadź nazwę użytkownika.</source>
        <translation>Enter a user name.</translation>
    </message>
    <message>
        <source>Klawisze podczas sterowania zdalnym pulpitem:<byte value="xd"/>
Pełny ekran (przeskalowany) włącz/wyłącz = [Win+S]<byte value="xd"/>
Pełny ekran (100%) włącz/wyłącz = [Win+W]<byte value="xd"/>
Sterowanie włącz/wyłącz = [Win+C] (w sterowaniu klawiatura, także [Alt+Tab], należy do<byte value="xd"/>
zdalnego komputera; [Win+C] ją oddaje)</source>
        <translation>Keys while controlling the remote desktop:<byte value="xd"/>
Full screen (scaled) on/off = [Win+S]<byte value="xd"/>
Full screen (100%) on/off = [Win+W]<byte value="xd"/>
Control on/off = [Win+C] (in control the keyboard, [Alt+Tab] too, belongs to the<byte value="xd"/>
remote computer; [Win+C] gives it back)</translation>
    </message>
    <message>
        <source>&amp;Anuluj</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>Logowanie przerwane.</source>
        <translation>Log-in cancelled.</translation>
    </message>
    <message>
        <source>Ponowne logowanie ...</source>
        <translation>Logging in again ...</translation>
    </message>
</context>
<context>
    <name>zorvex::TConnectionDialog</name>
    <message>
        <source>Połączenie z serwerem</source>
        <translation>Connection to the server</translation>
    </message>
    <message>
        <source>adres[:port]</source>
        <translation>address[:port]</translation>
    </message>
    <message>
        <source>&amp;Serwer:</source>
        <translation>&amp;Server:</translation>
    </message>
    <message>
        <source>&amp;Klucz bezpieczeństwa:</source>
        <translation>Secure &amp;key:</translation>
    </message>
    <message>
        <source>&amp;Użytkownik:</source>
        <translation>&amp;User:</translation>
    </message>
    <message>
        <source>&amp;Zapisz</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>&amp;Anuluj</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>(brak)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>(zapisany)</source>
        <translation>(saved)</translation>
    </message>
    <message>
        <source>Klucz bezpieczeństwa serwera. Pozostaw puste, by zachować zapisany.</source>
        <translation>The server&apos;s secure key. Leave it empty to keep the saved one.</translation>
    </message>
    <message>
        <source>No folder for the settings (HOME is not set).</source>
        <translation>No folder for the settings (HOME is not set).</translation>
    </message>
</context>
<context>
    <name>zorvex::TMainForm</name>
    <message>
        <source>wersja %1</source>
        <translation>version %1</translation>
    </message>
    <message>
        <source>Konfiguracja</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>&amp;Proxy</source>
        <translation>&amp;Proxy</translation>
    </message>
    <message>
        <source>Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję</source>
        <translation>Check this if you connect through a proxy server</translation>
    </message>
    <message>
        <source>&amp;WinHTTP</source>
        <translation>&amp;WinHTTP</translation>
    </message>
    <message>
        <source>Jeżeli chcesz się łączyć za pomocą WinHTTP API, zaznacz tę opcję</source>
        <translation>Check this to connect through the WinHTTP API</translation>
    </message>
    <message>
        <source>&amp;Użytkownik:</source>
        <translation>&amp;User:</translation>
    </message>
    <message>
        <source>Tu wpisz np. swoje nazwisko lub nazwę firmy</source>
        <translation>Type here, for example, your name or your company&apos;s name</translation>
    </message>
    <message>
        <source>&amp;Hasło:</source>
        <translation>Pass&amp;word:</translation>
    </message>
    <message>
        <source>Hasło, jeśli serwer ma konta użytkowników (nie jest zapamiętywane)</source>
        <translation>The password, where the server has user accounts (never stored)</translation>
    </message>
    <message>
        <source>Za&amp;loguj</source>
        <translation>&amp;Log in</translation>
    </message>
    <message>
        <source>&amp;Serwer...</source>
        <translation>&amp;Server...</translation>
    </message>
    <message>
        <source>Adres serwera, klucz bezpieczeństwa i nazwa użytkownika</source>
        <translation>The server&apos;s address, secure key and user name</translation>
    </message>
    <message>
        <source>&amp;Nagranie...</source>
        <translation>&amp;Recording...</translation>
    </message>
    <message>
        <source>Odtwarza nagranie sesji pulpitu (plik .zvr)</source>
        <translation>Plays a desktop session&apos;s recording (a .zvr file)</translation>
    </message>
    <message>
        <source>Podgląd</source>
        <translation>View</translation>
    </message>
    <message>
        <source>&amp;Podgląd</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Czat</source>
        <translation>&amp;Chat</translation>
    </message>
    <message>
        <source>&amp;Wyloguj</source>
        <translation>Log &amp;out</translation>
    </message>
    <message>
        <source>&amp;Taki sam kursor</source>
        <translation>&amp;Same cursor</translation>
    </message>
    <message>
        <source>Rysuje taki sam kursor jak na zdalnym komputerze</source>
        <translation>Draws the same cursor as on the remote computer</translation>
    </message>
    <message>
        <source>&amp;Antyaliasing</source>
        <translation>&amp;Anti-aliasing</translation>
    </message>
    <message>
        <source>Antyaliasing przy skalowaniu</source>
        <translation>Anti-aliasing when scaling</translation>
    </message>
    <message>
        <source>P&amp;riorytet:</source>
        <translation>P&amp;riority:</translation>
    </message>
    <message>
        <source>WYSOKI</source>
        <translation>HIGH</translation>
    </message>
    <message>
        <source>NORMALNY</source>
        <translation>NORMAL</translation>
    </message>
    <message>
        <source>NISKI</source>
        <translation>LOW</translation>
    </message>
    <message>
        <source>Po&amp;moc</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>© %1 autorzy programu Zorvex</source>
        <translation>© %1 the Zorvex developers</translation>
    </message>
</context>
<context>
    <name>zorvex::TNaglowekVel</name>
    <message>
        <source>Kod komponentu :</source>
        <translation>Component code :</translation>
    </message>
</context>
<context>
    <name>zorvex::TOknoKalendarza</name>
    <message>
        <source>ustaw &amp;dzisiejszą datę</source>
        <translation>set &amp;today&apos;s date</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Anuluj</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>zorvex::TRecordingPlayerWindow</name>
    <message>
        <source>Położenie w nagraniu: przeciągnij lub kliknij, aby przejść</source>
        <translation>Position in the recording: drag or click to go there</translation>
    </message>
    <message>
        <source>&amp;Szybkość:</source>
        <translation>&amp;Speed:</translation>
    </message>
    <message>
        <source>(uszkodzony wiersz czatu)</source>
        <translation>(damaged chat line)</translation>
    </message>
    <message>
        <source>%1 otworzył(a) pulpit</source>
        <translation>%1 opened the desktop</translation>
    </message>
    <message>
        <source>%1 zamknął(ęła) pulpit</source>
        <translation>%1 closed the desktop</translation>
    </message>
    <message>
        <source>Nie udało się pokazać zmiany ekranu: </source>
        <translation>A screen change could not be shown: </translation>
    </message>
    <message>
        <source>Nie można odtworzyć nagrania.

</source>
        <translation>The recording cannot be played.

</translation>
    </message>
    <message>
        <source>Otwórz nagranie</source>
        <translation>Open a recording</translation>
    </message>
    <message>
        <source>Nagrania (*.zvr);;Wszystkie pliki (*)</source>
        <translation>Recordings (*.zvr);;All files (*)</translation>
    </message>
    <message>
        <source>&amp;Odtwórz</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>&amp;Pauza</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>Czat i uczestnicy</source>
        <translation>Chat and participants</translation>
    </message>
    <message>
        <source>Nagranie</source>
        <translation>Recording</translation>
    </message>
</context>
<context>
    <name>zorvex::TWDExtEdit</name>
    <message>
        <source>Opis:</source>
        <translation>Caption:</translation>
    </message>
    <message>
        <source>Wybierz katalog :</source>
        <translation>Choose a folder :</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdChatForm</name>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>VUZ Uvevid 2.0 Chat</source>
        <translation>VUZ Uvevid 2.0 Chat</translation>
    </message>
    <message>
        <source>To Top</source>
        <translation>To Top</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation>Clear History</translation>
    </message>
    <message>
        <source>Hide History</source>
        <translation>Hide History</translation>
    </message>
    <message>
        <source>Hide my Typing</source>
        <translation>Hide my Typing</translation>
    </message>
    <message>
        <source>Lock Chat Boxes</source>
        <translation>Lock Chat Boxes</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>Save History</source>
        <translation>Save History</translation>
    </message>
    <message>
        <source>Load History</source>
        <translation>Load History</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>Copy to Clipboard</translation>
    </message>
    <message>
        <source> - Chat</source>
        <translation> - Chat</translation>
    </message>
    <message>
        <source>Chat - </source>
        <translation>Chat - </translation>
    </message>
    <message>
        <source>(Init) </source>
        <translation>(Init) </translation>
    </message>
    <message>
        <source>(Closed) </source>
        <translation>(Closed) </translation>
    </message>
    <message>
        <source>(DISCONNECTED) </source>
        <translation>(DISCONNECTED) </translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>Cannot write &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>Cannot open &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too large for a chat history (more than %2 MiB).</source>
        <translation>&quot;%1&quot; is too large for a chat history (more than %2 MiB).</translation>
    </message>
    <message>
        <source>History(*.hst)</source>
        <translation>History(*.hst)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Unlock Boxes</source>
        <translation>Unlock Boxes</translation>
    </message>
    <message>
        <source>Show History</source>
        <translation>Show History</translation>
    </message>
    <message>
        <source>Show my Typing</source>
        <translation>Show my Typing</translation>
    </message>
    <message>
        <source>Typing ...</source>
        <translation>Typing ...</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdDesktopToolbar</name>
    <message>
        <source>Prawy Win</source>
        <translation>Right Win</translation>
    </message>
    <message>
        <source>Sterowanie</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>Mysz, klawiatura i schowek sterują zdalnym komputerem [Win+C]</source>
        <translation>Mouse, keyboard and clipboard control the remote computer [Win+C]</translation>
    </message>
    <message>
        <source>Wysyła Ctrl+Alt+Del do zdalnego komputera</source>
        <translation>Sends Ctrl+Alt+Del to the remote computer</translation>
    </message>
    <message>
        <source>Klawisze</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>Kombinacje klawiszy, których nie da się wysłać z tego komputera</source>
        <translation>Key combinations this computer cannot send</translation>
    </message>
    <message>
        <source>Dopasuj do okna</source>
        <translation>Fit to window</translation>
    </message>
    <message>
        <source>Wygładzanie przy zmniejszaniu</source>
        <translation>Smooth when shrinking</translation>
    </message>
    <message>
        <source>Skala</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>Pełny ekran</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>Pełny ekran [Win+S]; pasek wysuwa się przy górnej krawędzi</source>
        <translation>Full screen [Win+S]; the bar slides out at the top edge</translation>
    </message>
    <message>
        <source>Ukryj pasek</source>
        <translation>Hide bar</translation>
    </message>
    <message>
        <source>Pasek wraca z menu pod prawym przyciskiem myszy</source>
        <translation>The bar comes back from the right mouse button&apos;s menu</translation>
    </message>
    <message>
        <source>Rozłącz</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Zamyka podgląd zdalnego pulpitu</source>
        <translation>Closes the remote desktop&apos;s view</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdDesktopViewer</name>
    <message>
        <source>Full screen, scaled	Win+S</source>
        <translation>Full screen, scaled	Win+S</translation>
    </message>
    <message>
        <source>Full screen, 100%	Win+W</source>
        <translation>Full screen, 100%	Win+W</translation>
    </message>
    <message>
        <source>Pasek narzędzi</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source> - Desktop Control</source>
        <translation> - Desktop Control</translation>
    </message>
    <message>
        <source> - Closed by Host</source>
        <translation> - Closed by Host</translation>
    </message>
    <message>
        <source> - Disconnected</source>
        <translation> - Disconnected</translation>
    </message>
    <message>
        <source>Loading initial screen. Please wait ...</source>
        <translation>Loading initial screen. Please wait ...</translation>
    </message>
    <message>
        <source>Desktop session closed by Host.</source>
        <translation>Desktop session closed by Host.</translation>
    </message>
    <message>
        <source>Desktop session terminated.</source>
        <translation>Desktop session terminated.</translation>
    </message>
    <message>
        <source>Sterowanie</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>Tylko podgląd</source>
        <translation>View only</translation>
    </message>
    <message>
        <source>Host not responding for %1 s ...</source>
        <translation>Host not responding for %1 s ...</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s ...</source>
        <translation>Reconnecting in %1 s ...</translation>
    </message>
    <message>
        <source>Reconnecting ...</source>
        <translation>Reconnecting ...</translation>
    </message>
    <message>
        <source>Schowek nie został wysłany: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).</source>
        <translation>Clipboard not sent: %1 KiB, more than the limit of %2 KiB (clipboard_max_kib).</translation>
    </message>
    <message>
        <source>Schowek hosta nie został przyjęty: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).</source>
        <translation>The host&apos;s clipboard was not taken: %1 KiB, more than the limit of %2 KiB (clipboard_max_kib).</translation>
    </message>
    <message>
        <source>Nowy host „%1”: odcisk klucza %2</source>
        <translation>New host “%1”: key fingerprint %2</translation>
    </message>
    <message>
        <source>Inny host</source>
        <translation>Another host</translation>
    </message>
    <message>
        <source>Pod nazwą „%1” zgłasza się komputer, który nie potwierdza, że jest hostem łączonym poprzednio. Sterowanie zostało wyłączone.

Ufać mu od teraz?</source>
        <translation>A computer answers under the name “%1” that does not prove it is the host connected to before. Control has been switched off.

Trust it from now on?</translation>
    </message>
    <message>
        <source>Pod nazwą „%1” zgłasza się komputer z innym kluczem (%2) niż host łączony poprzednio. Sterowanie zostało wyłączone.

Ufać mu od teraz?</source>
        <translation>A computer answers under the name “%1” with another key (%2) than the host connected to before. Control has been switched off.

Trust it from now on?</translation>
    </message>
    <message>
        <source>Ufaj nowemu hostowi</source>
        <translation>Trust the new host</translation>
    </message>
    <message>
        <source>Rozłącz</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Brak połączenia z bramą od %1 s ...</source>
        <translation>No connection to the gateway for %1 s ...</translation>
    </message>
    <message>
        <source>Brak połączenia z bramą. Ponowna próba za %1 s ...</source>
        <translation>No connection to the gateway. Trying again in %1 s ...</translation>
    </message>
    <message>
        <source>Host nie pozwala na sterowanie</source>
        <translation>The host does not allow control</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdSessionPanel</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>zorvex::WDMessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;All</translation>
    </message>
</context>
</TS>
