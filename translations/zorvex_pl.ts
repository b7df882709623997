<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>ProcessPriority</name>
    <message>
        <source>WYSOKI</source>
        <translation>WYSOKI</translation>
    </message>
    <message>
        <source>NORMALNY</source>
        <translation>NORMALNY</translation>
    </message>
    <message>
        <source>NISKI</source>
        <translation>NISKI</translation>
    </message>
    <message>
        <source>Priorytet %1 wymaga uprawnień, których program nie ma; obowiązuje %2.</source>
        <translation>Priorytet %1 wymaga uprawnień, których program nie ma; obowiązuje %2.</translation>
    </message>
</context>
<context>
    <name>RtcControlSession</name>
    <message>
        <source>Zalogowany jako &quot;%1&quot;.</source>
        <translation>Zalogowany jako &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Połączony jako &quot;%1&quot;.</source>
        <translation>Połączony jako &quot;%1&quot;.</translation>
    </message>
    <message>
        <source> Ponowne logowanie za %1 s.</source>
        <translation> Ponowne logowanie za %1 s.</translation>
    </message>
    <message>
        <source>serwer odrzucił połączenie.</source>
        <translation>serwer odrzucił połączenie.</translation>
    </message>
    <message>
        <source>serwer nie odpowiada.</source>
        <translation>serwer nie odpowiada.</translation>
    </message>
    <message>
        <source>nie znaleziono serwera o tej nazwie.</source>
        <translation>nie znaleziono serwera o tej nazwie.</translation>
    </message>
    <message>
        <source>błąd połączenia szyfrowanego (TLS).</source>
        <translation>błąd połączenia szyfrowanego (TLS).</translation>
    </message>
    <message>
        <source>nieprawidłowy klucz bezpieczeństwa.</source>
        <translation>nieprawidłowy klucz bezpieczeństwa.</translation>
    </message>
    <message>
        <source>ta nazwa użytkownika jest już zalogowana.</source>
        <translation>ta nazwa użytkownika jest już zalogowana.</translation>
    </message>
</context>
<context>
    <name>teksty</name>
    <message>
        <source>Kliknij &quot;Zaloguj&quot; aby połączyć się z serwerem Wendor Software</source>
        <translation>Kliknij &quot;Zaloguj&quot; aby połączyć się z serwerem Wendor Software</translation>
    </message>
    <message>
        <source>Tworzenie połączenia ...</source>
        <translation>Tworzenie połączenia ...</translation>
    </message>
    <message>
        <source>Logowanie do serwera Wendor Software ...</source>
        <translation>Logowanie do serwera Wendor Software ...</translation>
    </message>
    <message>
        <source>Wylogowany</source>
        <translation>Wylogowany</translation>
    </message>
    <message>
        <source>Błąd połączenia z serwerem Wendor Software</source>
        <translation>Błąd połączenia z serwerem Wendor Software</translation>
    </message>
    <message>
        <source>Wprowadź nazwę użytkownika.</source>
        <translation>Wprowadź nazwę użytkownika.</translation>
    </message>
    <message>
        <source>Klawisze podczas sterowania zdalnym pulpitem:<byte value="xd"/>
Pełny ekran (przeskalowany) włącz/wyłącz = [Win+S]<byte value="xd"/>
Pełny ekran (100%) włącz/wyłącz = [Win+W]<byte value="xd"/>
Sterowanie włącz/wyłącz = [Win+C] (w sterowaniu klawiatura, także [Alt+Tab], należy do<byte value="xd"/>
zdalnego komputera; [Win+C] ją oddaje)</source>
        <translation>Klawisze podczas sterowania zdalnym pulpitem:<byte value="xd"/>
Pełny ekran (przeskalowany) włącz/wyłącz = [Win+S]<byte value="xd"/>
Pełny ekran (100%) włącz/wyłącz = [Win+W]<byte value="xd"/>
Sterowanie włącz/wyłącz = [Win+C] (w sterowaniu klawiatura, także [Alt+Tab], należy do<byte value="xd"/>
zdalnego komputera; [Win+C] ją oddaje)</translation>
    </message>
    <message>
        <source>&amp;Anuluj</source>
        <translation>&amp;Anuluj</translation>
    </message>
    <message>
        <source>Logowanie przerwane.</source>
        <translation>Logowanie przerwane.</translation>
    </message>
    <message>
        <source>Ponowne logowanie ...</source>
        <translation>Ponowne logowanie ...</translation>
    </message>
</context>
<context>
    <name>zorvex::TConnectionDialog</name>
    <message>
        <source>Połączenie z serwerem</source>
        <translation>Połączenie z serwerem</translation>
    </message>
    <message>
        <source>adres[:port]</source>
        <translation>adres[:port]</translation>
    </message>
    <message>
        <source>&amp;Serwer:</source>
        <translation>&amp;Serwer:</translation>
    </message>
    <message>
        <source>&amp;Klucz bezpieczeństwa:</source>
        <translation>&amp;Klucz bezpieczeństwa:</translation>
    </message>
    <message>
        <source>&amp;Użytkownik:</source>
        <translation>&amp;Użytkownik:</translation>
    </message>
    <message>
        <source>&amp;Zapisz</source>
        <translation>&amp;Zapisz</translation>
    </message>
    <message>
        <source>&amp;Anuluj</source>
        <translation>&amp;Anuluj</translation>
    </message>
    <message>
        <source>(brak)</source>
        <translation>(brak)</translation>
    </message>
    <message>
        <source>(zapisany)</source>
        <translation>(zapisany)</translation>
    </message>
    <message>
        <source>Klucz bezpieczeństwa serwera. Pozostaw puste, by zachować zapisany.</source>
        <translation>Klucz bezpieczeństwa serwera. Pozostaw puste, by zachować zapisany.</translation>
    </message>
    <message>
        <source>No folder for the settings (HOME is not set).</source>
        <translation>Brak folderu na ustawienia (zmienna HOME nie jest ustawiona).</translation>
    </message>
</context>
<context>
    <name>zorvex::TMainForm</name>
    <message>
        <source>wersja %1</source>
        <translation>wersja %1</translation>
    </message>
    <message>
        <source>Konfiguracja</source>
        <translation>Konfiguracja</translation>
    </message>
    <message>
        <source>&amp;Proxy</source>
        <translation>&amp;Proxy</translation>
    </message>
    <message>
        <source>Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję</source>
        <translation>Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję</translation>
    </message>
    <message>
        <source>&amp;WinHTTP</source>
        <translation>&amp;WinHTTP</translation>
    </message>
    <message>
        <source>Jeżeli chcesz się łączyć za pomocą WinHTTP API, zaznacz tę opcję</source>
        <translation>Jeżeli chcesz się łączyć za pomocą WinHTTP API, zaznacz tę opcję</translation>
    </message>
    <message>
        <source>&amp;Użytkownik:</source>
        <translation>&amp;Użytkownik:</translation>
    </message>
    <message>
        <source>Tu wpisz np. swoje nazwisko lub nazwę firmy</source>
        <translation>Tu wpisz np. swoje nazwisko lub nazwę firmy</translation>
    </message>
    <message>
        <source>&amp;Hasło:</source>
        <translation>&amp;Hasło:</translation>
    </message>
    <message>
        <source>Hasło, jeśli serwer ma konta użytkowników (nie jest zapamiętywane)</source>
        <translation>Hasło, jeśli serwer ma konta użytkowników (nie jest zapamiętywane)</translation>
    </message>
    <message>
        <source>Za&amp;loguj</source>
        <translation>Za&amp;loguj</translation>
    </message>
    <message>
        <source>&amp;Serwer...</source>
        <translation>&amp;Serwer...</translation>
    </message>
    <message>
        <source>Adres serwera, klucz bezpieczeństwa i nazwa użytkownika</source>
        <translation>Adres serwera, klucz bezpieczeństwa i nazwa użytkownika</translation>
    </message>
    <message>
        <source>&amp;Nagranie...</source>
        <translation>&amp;Nagranie...</translation>
    </message>
    <message>
        <source>Odtwarza nagranie sesji pulpitu (plik .zvr)</source>
        <translation>Odtwarza nagranie sesji pulpitu (plik .zvr)</translation>
    </message>
    <message>
        <source>Podgląd</source>
        <translation>Podgląd</translation>
    </message>
    <message>
        <source>&amp;Podgląd</source>
        <translation>&amp;Podgląd</translation>
    </message>
    <message>
        <source>&amp;Czat</source>
        <translation>&amp;Czat</translation>
    </message>
    <message>
        <source>&amp;Wyloguj</source>
        <translation>&amp;Wyloguj</translation>
    </message>
    <message>
        <source>&amp;Taki sam kursor</source>
        <translation>&amp;Taki sam kursor</translation>
    </message>
    <message>
        <source>Rysuje taki sam kursor jak na zdalnym komputerze</source>
        <translation>Rysuje taki sam kursor jak na zdalnym komputerze</translation>
    </message>
    <message>
        <source>&amp;Antyaliasing</source>
        <translation>&amp;Antyaliasing</translation>
    </message>
    <message>
        <source>Antyaliasing przy skalowaniu</source>
        <translation>Antyaliasing przy skalowaniu</translation>
    </message>
    <message>
        <source>P&amp;riorytet:</source>
        <translation>P&amp;riorytet:</translation>
    </message>
    <message>
        <source>WYSOKI</source>
        <translation>WYSOKI</translation>
    </message>
    <message>
        <source>NORMALNY</source>
        <translation>NORMALNY</translation>
    </message>
    <message>
        <source>NISKI</source>
        <translation>NISKI</translation>
    </message>
    <message>
        <source>Po&amp;moc</source>
        <translation>Po&amp;moc</translation>
    </message>
    <message>
        <source>© %1 autorzy programu Zorvex</source>
        <translation>© %1 autorzy programu Zorvex</translation>
    </message>
</context>
<context>
    <name>zorvex::TNaglowekVel</name>
    <message>
        <source>Kod komponentu :</source>
        <translation>Kod komponentu :</translation>
    </message>
</context>
<context>
    <name>zorvex::TOknoKalendarza</name>
    <message>
        <source>ustaw &amp;dzisiejszą datę</source>
        <translation>ustaw &amp;dzisiejszą datę</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>Anuluj</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>zorvex::TRecordingPlayerWindow</name>
    <message>
        <source>Położenie w nagraniu: przeciągnij lub kliknij, aby przejść</source>
        <translation>Położenie w nagraniu: przeciągnij lub kliknij, aby przejść</translation>
    </message>
    <message>
        <source>&amp;Szybkość:</source>
        <translation>&amp;Szybkość:</translation>
    </message>
    <message>
        <source>(uszkodzony wiersz czatu)</source>
        <translation>(uszkodzony wiersz czatu)</translation>
    </message>
    <message>
        <source>%1 otworzył(a) pulpit</source>
        <translation>%1 otworzył(a) pulpit</translation>
    </message>
    <message>
        <source>%1 zamknął(ęła) pulpit</source>
        <translation>%1 zamknął(ęła) pulpit</translation>
    </message>
    <message>
        <source>Nie udało się pokazać zmiany ekranu: </source>
        <translation>Nie udało się pokazać zmiany ekranu: </translation>
    </message>
    <message>
        <source>Nie można odtworzyć nagrania.

</source>
        <translation>Nie można odtworzyć nagrania.

</translation>
    </message>
    <message>
        <source>Otwórz nagranie</source>
        <translation>Otwórz nagranie</translation>
    </message>
    <message>
        <source>Nagrania (*.zvr);;Wszystkie pliki (*)</source>
        <translation>Nagrania (*.zvr);;Wszystkie pliki (*)</translation>
    </message>
    <message>
        <source>&amp;Odtwórz</source>
        <translation>&amp;Odtwórz</translation>
    </message>
    <message>
        <source>&amp;Pauza</source>
        <translation>&amp;Pauza</translation>
    </message>
    <message>
        <source>Czat i uczestnicy</source>
        <translation>Czat i uczestnicy</translation>
    </message>
    <message>
        <source>Nagranie</source>
        <translation>Nagranie</translation>
    </message>
</context>
<context>
    <name>zorvex::TWDExtEdit</name>
    <message>
        <source>Opis:</source>
        <translation>Opis:</translation>
    </message>
    <message>
        <source>Wybierz katalog :</source>
        <translation>Wybierz katalog :</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdChatForm</name>
    <message>
        <source>Chat</source>
        <translation>Czat</translation>
    </message>
    <message>
        <source>VUZ Uvevid 2.0 Chat</source>
        <translation>VUZ Uvevid 2.0 Czat</translation>
    </message>
    <message>
        <source>To Top</source>
        <translation>Na wierzch</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Pulpit</translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation>Wyczyść historię</translation>
    </message>
    <message>
        <source>Hide History</source>
        <translation>Ukryj historię</translation>
    </message>
    <message>
        <source>Hide my Typing</source>
        <translation>Ukryj moje pisanie</translation>
    </message>
    <message>
        <source>Lock Chat Boxes</source>
        <translation>Zablokuj okienka</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiuj</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Wklej</translation>
    </message>
    <message>
        <source>Save History</source>
        <translation>Zapisz historię</translation>
    </message>
    <message>
        <source>Load History</source>
        <translation>Wczytaj historię</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>Kopiuj do schowka</translation>
    </message>
    <message>
        <source> - Chat</source>
        <translation> - Czat</translation>
    </message>
    <message>
        <source>Chat - </source>
        <translation>Czat - </translation>
    </message>
    <message>
        <source>(Init) </source>
        <translation>(Start) </translation>
    </message>
    <message>
        <source>(Closed) </source>
        <translation>(Zamknięty) </translation>
    </message>
    <message>
        <source>(DISCONNECTED) </source>
        <translation>(ROZŁĄCZONY) </translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2</source>
        <translation>Nie można zapisać &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>Nie można otworzyć &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too large for a chat history (more than %2 MiB).</source>
        <translation>&quot;%1&quot; jest za duży na historię czatu (ponad %2 MiB).</translation>
    </message>
    <message>
        <source>History(*.hst)</source>
        <translation>Historia (*.hst)</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normalnie</translation>
    </message>
    <message>
        <source>Unlock Boxes</source>
        <translation>Odblokuj okienka</translation>
    </message>
    <message>
        <source>Show History</source>
        <translation>Pokaż historię</translation>
    </message>
    <message>
        <source>Show my Typing</source>
        <translation>Pokaż moje pisanie</translation>
    </message>
    <message>
        <source>Typing ...</source>
        <translation>Pisze ...</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdDesktopToolbar</name>
    <message>
        <source>Prawy Win</source>
        <translation>Prawy Win</translation>
    </message>
    <message>
        <source>Sterowanie</source>
        <translation>Sterowanie</translation>
    </message>
    <message>
        <source>Mysz, klawiatura i schowek sterują zdalnym komputerem [Win+C]</source>
        <translation>Mysz, klawiatura i schowek sterują zdalnym komputerem [Win+C]</translation>
    </message>
    <message>
        <source>Wysyła Ctrl+Alt+Del do zdalnego komputera</source>
        <translation>Wysyła Ctrl+Alt+Del do zdalnego komputera</translation>
    </message>
    <message>
        <source>Klawisze</source>
        <translation>Klawisze</translation>
    </message>
    <message>
        <source>Kombinacje klawiszy, których nie da się wysłać z tego komputera</source>
        <translation>Kombinacje klawiszy, których nie da się wysłać z tego komputera</translation>
    </message>
    <message>
        <source>Dopasuj do okna</source>
        <translation>Dopasuj do okna</translation>
    </message>
    <message>
        <source>Wygładzanie przy zmniejszaniu</source>
        <translation>Wygładzanie przy zmniejszaniu</translation>
    </message>
    <message>
        <source>Skala</source>
        <translation>Skala</translation>
    </message>
    <message>
        <source>Pełny ekran</source>
        <translation>Pełny ekran</translation>
    </message>
    <message>
        <source>Pełny ekran [Win+S]; pasek wysuwa się przy górnej krawędzi</source>
        <translation>Pełny ekran [Win+S]; pasek wysuwa się przy górnej krawędzi</translation>
    </message>
    <message>
        <source>Ukryj pasek</source>
        <translation>Ukryj pasek</translation>
    </message>
    <message>
        <source>Pasek wraca z menu pod prawym przyciskiem myszy</source>
        <translation>Pasek wraca z menu pod prawym przyciskiem myszy</translation>
    </message>
    <message>
        <source>Rozłącz</source>
        <translation>Rozłącz</translation>
    </message>
    <message>
        <source>Zamyka podgląd zdalnego pulpitu</source>
        <translation>Zamyka podgląd zdalnego pulpitu</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdDesktopViewer</name>
    <message>
        <source>Full screen, scaled	Win+S</source>
        <translation>Pełny ekran, przeskalowany	Win+S</translation>
    </message>
    <message>
        <source>Full screen, 100%	Win+W</source>
        <translation>Pełny ekran, 100%	Win+W</translation>
    </message>
    <message>
        <source>Pasek narzędzi</source>
        <translation>Pasek narzędzi</translation>
    </message>
    <message>
        <source> - Desktop Control</source>
        <translation> - Zdalny pulpit</translation>
    </message>
    <message>
        <source> - Closed by Host</source>
        <translation> - Zamknięty przez hosta</translation>
    </message>
    <message>
        <source> - Disconnected</source>
        <translation> - Rozłączony</translation>
    </message>
    <message>
        <source>Loading initial screen. Please wait ...</source>
        <translation>Wczytywanie ekranu. Proszę czekać ...</translation>
    </message>
    <message>
        <source>Desktop session closed by Host.</source>
        <translation>Sesja pulpitu zamknięta przez hosta.</translation>
    </message>
    <message>
        <source>Desktop session terminated.</source>
        <translation>Sesja pulpitu zakończona.</translation>
    </message>
    <message>
        <source>Sterowanie</source>
        <translation>Sterowanie</translation>
    </message>
    <message>
        <source>Tylko podgląd</source>
        <translation>Tylko podgląd</translation>
    </message>
    <message>
        <source>Host not responding for %1 s ...</source>
        <translation>Host nie odpowiada od %1 s ...</translation>
    </message>
    <message>
        <source>Reconnecting in %1 s ...</source>
        <translation>Ponowne łączenie za %1 s ...</translation>
    </message>
    <message>
        <source>Reconnecting ...</source>
        <translation>Ponowne łączenie ...</translation>
    </message>
    <message>
        <source>Schowek nie został wysłany: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).</source>
        <translation>Schowek nie został wysłany: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).</translation>
    </message>
    <message>
        <source>Schowek hosta nie został przyjęty: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).</source>
        <translation>Schowek hosta nie został przyjęty: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).</translation>
    </message>
    <message>
        <source>Nowy host „%1”: odcisk klucza %2</source>
        <translation>Nowy host „%1”: odcisk klucza %2</translation>
    </message>
    <message>
        <source>Inny host</source>
        <translation>Inny host</translation>
    </message>
    <message>
        <source>Pod nazwą „%1” zgłasza się komputer, który nie potwierdza, że jest hostem łączonym poprzednio. Sterowanie zostało wyłączone.

Ufać mu od teraz?</source>
        <translation>Pod nazwą „%1” zgłasza się komputer, który nie potwierdza, że jest hostem łączonym poprzednio. Sterowanie zostało wyłączone.

Ufać mu od teraz?</translation>
    </message>
    <message>
        <source>Pod nazwą „%1” zgłasza się komputer z innym kluczem (%2) niż host łączony poprzednio. Sterowanie zostało wyłączone.

Ufać mu od teraz?</source>
        <translation>Pod nazwą „%1” zgłasza się komputer z innym kluczem (%2) niż host łączony poprzednio. Sterowanie zostało wyłączone.

Ufać mu od teraz?</translation>
    </message>
    <message>
        <source>Ufaj nowemu hostowi</source>
        <translation>Ufaj nowemu hostowi</translation>
    </message>
    <message>
        <source>Rozłącz</source>
        <translation>Rozłącz</translation>
    </message>
    <message>
        <source>Brak połączenia z bramą od %1 s ...</source>
        <translation>Brak połączenia z bramą od %1 s ...</translation>
    </message>
    <message>
        <source>Brak połączenia z bramą. Ponowna próba za %1 s ...</source>
        <translation>Brak połączenia z bramą. Ponowna próba za %1 s ...</translation>
    </message>
    <message>
        <source>Host nie pozwala na sterowanie</source>
        <translation>Host nie pozwala na sterowanie</translation>
    </message>
</context>
<context>
    <name>zorvex::TrdSessionPanel</name>
    <message>
        <source>Cancel</source>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>zorvex::WDMessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Ostrzeżenie</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Błąd</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informacja</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Potwierdzenie</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;Wszystkie</translation>
    </message>
</context>
</TS>
