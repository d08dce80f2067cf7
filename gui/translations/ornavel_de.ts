<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ornavel::CDiskImagePage</name>
    <message>
        <source>Creating Disk Image</source>
        <translation>Abbilddatei wird erstellt</translation>
    </message>
    <message>
        <source>Source Drive       :</source>
        <translation>Quelllaufwerk     :</translation>
    </message>
    <message>
        <source>Image File Path    :</source>
        <translation>Ordner der Abbilddatei :</translation>
    </message>
    <message>
        <source>Image File Name :</source>
        <translation>Name der Abbilddatei :</translation>
    </message>
    <message>
        <source>Unreadable sectors :</source>
        <translation>Unlesbare Sektoren :</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Unable to open the drive %1.</source>
        <translation>Das Laufwerk %1 lässt sich nicht öffnen.</translation>
    </message>
    <message>
        <source>Cannot copy %1: not a block device or a disk image file.</source>
        <translation>%1 lässt sich nicht kopieren: Es ist weder ein Blockgerät noch eine Abbilddatei.</translation>
    </message>
    <message>
        <source>Source drive</source>
        <translation>Quelllaufwerk</translation>
    </message>
    <message>
        <source>Image file folder</source>
        <translation>Ordner der Abbilddatei</translation>
    </message>
    <message>
        <source>Image file name</source>
        <translation>Name der Abbilddatei</translation>
    </message>
    <message>
        <source>Copy progress</source>
        <translation>Fortschritt der Kopie</translation>
    </message>
    <message>
        <source>Map of the drive</source>
        <translation>Karte des Laufwerks</translation>
    </message>
    <message>
        <source>Green: copied; red: unreadable; orange: to be tried again; grey: not tried yet</source>
        <translation>Grün: kopiert; Rot: unlesbar; Orange: wird erneut versucht; Grau: noch nicht versucht</translation>
    </message>
</context>
<context>
    <name>ornavel::CDrivePage</name>
    <message>
        <source>

Reading a drive needs the right to read its device: let Ornavel read it through its device helper when it asks, or join the &quot;disk&quot; group.</source>
        <translation>

Um ein Laufwerk zu lesen, braucht es das Recht, sein Gerät zu lesen: Lassen Sie Ornavel es über sein Gerätehilfsprogramm lesen, wenn es danach fragt, oder treten Sie der Gruppe „disk“ bei.</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Weiter</translation>
    </message>
    <message>
        <source>Create Disk Image</source>
        <translation>Abbilddatei erstellen</translation>
    </message>
    <message>
        <source>Recover Deleted</source>
        <translation>Gelöschte wiederherstellen</translation>
    </message>
    <message>
        <source>Recover Formatted</source>
        <translation>Formatierte wiederherstellen</translation>
    </message>
    <message>
        <source>Recover Advanced</source>
        <translation>Erweiterte Wiederherstellung</translation>
    </message>
    <message>
        <source>Select the drive to recover from</source>
        <translation>Das Laufwerk wählen, von dem wiederhergestellt wird</translation>
    </message>
    <message>
        <source>Drives</source>
        <translation>Laufwerke</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Laufwerk</translation>
    </message>
    <message>
        <source>Model / Volume Name</source>
        <translation>Modell / Datenträgername</translation>
    </message>
    <message>
        <source>Serial Number / File System</source>
        <translation>Seriennummer / Dateisystem</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Open Disk Image</source>
        <translation>Abbilddatei öffnen</translation>
    </message>
    <message>
        <source>Ornavel Image File (*.img);;All files (*)</source>
        <translation>Ornavel-Abbilddatei (*.img);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Copies the selected drive sector by sector into an image file</source>
        <translation>Kopiert das gewählte Laufwerk Sektor für Sektor in eine Abbilddatei</translation>
    </message>
    <message>
        <source>Loading drive(s)...</source>
        <translation>Laufwerke werden geladen …</translation>
    </message>
    <message>
        <source>Drive(s) are not accessible.</source>
        <translation>Auf die Laufwerke kann nicht zugegriffen werden.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Save Disk Image As</source>
        <translation>Abbilddatei speichern unter</translation>
    </message>
    <message>
        <source>Ornavel Image File (*.img)</source>
        <translation>Ornavel-Abbilddatei (*.img)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Unable to open %1 %2.</source>
        <extracomment>%1 is &quot;the drive&quot;, &quot;the volume&quot; or &quot;the image file&quot; at a sentence&apos;s start, %2 its path.</extracomment>
        <translation>%1 %2 lässt sich nicht öffnen.</translation>
    </message>
    <message>
        <source>The volume %1 %2.</source>
        <extracomment>%1 is the volume&apos;s path, %2 why it did not open (in English: the core&apos;s reason).</extracomment>
        <translation>Der Datenträger %1: %2.</translation>
    </message>
    <message>
        <source> Recover Advanced searches any drive.</source>
        <translation> Die Erweiterte Wiederherstellung durchsucht jedes Laufwerk.</translation>
    </message>
    <message>
        <source>You do not have the right to read %1.

Ornavel can read it through its device helper, which opens the drive read-only after an administrator&apos;s password is given. Read the drive through the helper?</source>
        <translation>Sie haben nicht das Recht, %1 zu lesen.

Ornavel kann es über sein Gerätehilfsprogramm lesen, das das Laufwerk nach Eingabe eines Administratorpassworts schreibgeschützt öffnet. Das Laufwerk über das Hilfsprogramm lesen?</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
    <message>
        <source>the volume</source>
        <translation>Der Datenträger</translation>
    </message>
    <message>
        <source>the drive</source>
        <translation>Das Laufwerk</translation>
    </message>
    <message>
        <source>Unable to read %1 through the device helper.</source>
        <translation>%1 lässt sich über das Gerätehilfsprogramm nicht lesen.</translation>
    </message>
    <message>
        <source>Select Drive</source>
        <translation>Laufwerk wählen</translation>
    </message>
    <message>
        <source>The image holds several partitions. Read which?</source>
        <translation>Die Abbilddatei enthält mehrere Partitionen. Welche soll gelesen werden?</translation>
    </message>
    <message>
        <source>The disk holds several partitions. Read which?</source>
        <translation>Der Datenträger enthält mehrere Partitionen. Welche soll gelesen werden?</translation>
    </message>
    <message>
        <source>The others are read.</source>
        <translation>Die anderen werden gelesen.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Unable to open image file.</source>
        <translation>Die Abbilddatei lässt sich nicht öffnen.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>the image file</source>
        <translation>Die Abbilddatei</translation>
    </message>
    <message>
        <source>Unable to read %1 through udisks2.
%2</source>
        <translation>%1 kann über udisks2 nicht gelesen werden.
%2</translation>
    </message>
</context>
<context>
    <name>ornavel::CDummyDlg</name>
    <message>
        <source>Compress Data</source>
        <translation>Daten komprimieren</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Ornavel</source>
        <translation>Ornavel</translation>
    </message>
    <message>
        <source>Choose where to save the recovered files</source>
        <translation>Wählen, wohin die wiederhergestellten Dateien gespeichert werden</translation>
    </message>
    <message>
        <source>Save Location</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <translation>&amp;Durchsuchen …</translation>
    </message>
    <message>
        <source>Available Disk Space : N/A</source>
        <translation>Freier Speicherplatz : k. A.</translation>
    </message>
    <message>
        <source>Selected Data Size : %1</source>
        <translation>Größe der gewählten Daten : %1</translation>
    </message>
    <message>
        <source>Disk Space Requirements :</source>
        <translation>Benötigter Speicherplatz :</translation>
    </message>
    <message>
        <source>Please select a destination path</source>
        <translation>Bitte einen Zielordner wählen</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Available Disk Space : %1</source>
        <translation>Freier Speicherplatz : %1</translation>
    </message>
    <message>
        <source>Drive not connected, please reconnect the same drive.</source>
        <translation>Das Laufwerk ist nicht angeschlossen. Bitte dasselbe Laufwerk wieder anschließen.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Do you want to close the application?</source>
        <translation>Möchten Sie das Programm beenden?</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
</context>
<context>
    <name>ornavel::CFileTypePage</name>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Weiter</translation>
    </message>
    <message>
        <source>Search only the free space of the drive&apos;s volumes (live files are not found again)</source>
        <translation>Nur den freien Speicher der Datenträger des Laufwerks durchsuchen (vorhandene Dateien werden nicht erneut gefunden)</translation>
    </message>
    <message>
        <source>Select File Types</source>
        <translation>Dateitypen wählen</translation>
    </message>
    <message>
        <source>Select the kinds of files to look for</source>
        <translation>Die Arten von Dateien wählen, nach denen gesucht wird</translation>
    </message>
    <message>
        <source>File types</source>
        <translation>Dateitypen</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>Please select file types.</source>
        <translation>Bitte Dateitypen wählen.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Unable to open %1.</source>
        <translation>%1 lässt sich nicht öffnen.</translation>
    </message>
    <message>
        <source>error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>ornavel::CFilterBar</name>
    <message>
        <source>&amp;Complete only</source>
        <translation>Nur &amp;vollständige</translation>
    </message>
    <message>
        <source>&amp;Dated from</source>
        <translation>&amp;Datiert vom</translation>
    </message>
    <message>
        <source>Show only items found whole: complete or reassembled</source>
        <translation>Nur ganz gefundene Objekte zeigen: vollständig oder zusammengesetzt</translation>
    </message>
    <message>
        <source>Smallest size</source>
        <translation>Kleinste Größe</translation>
    </message>
    <message>
        <source>Any size</source>
        <translation>Jede Größe</translation>
    </message>
    <message>
        <source>At least 10 KB</source>
        <translation>Mindestens 10 KB</translation>
    </message>
    <message>
        <source>At least 100 KB</source>
        <translation>Mindestens 100 KB</translation>
    </message>
    <message>
        <source>At least 1 MB</source>
        <translation>Mindestens 1 MB</translation>
    </message>
    <message>
        <source>At least 10 MB</source>
        <translation>Mindestens 10 MB</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Show only items taken (photos) or dated (files) on these days</source>
        <translation>Nur an diesen Tagen aufgenommene (Fotos) oder datierte (Dateien) Objekte zeigen</translation>
    </message>
    <message>
        <source>First day</source>
        <translation>Erster Tag</translation>
    </message>
    <message>
        <source>Last day</source>
        <translation>Letzter Tag</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>All types</source>
        <translation>Alle Typen</translation>
    </message>
</context>
<context>
    <name>ornavel::CFindDialog</name>
    <message>
        <source>&amp;Find Now</source>
        <translation>Jetzt &amp;suchen</translation>
    </message>
    <message>
        <source>&lt;&lt;&amp;Show Options</source>
        <translation>&lt;&lt;&amp;Optionen zeigen</translation>
    </message>
    <message>
        <source>Match Case</source>
        <translation>Groß-/Kleinschreibung beachten</translation>
    </message>
    <message>
        <source>&amp;Size</source>
        <translation>&amp;Größe</translation>
    </message>
    <message>
        <source>&amp;Date</source>
        <translation>&amp;Datum</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Find What?</source>
        <translation>Was suchen?</translation>
    </message>
    <message>
        <source>e.g. filename *.* or *.ext</source>
        <translation>z. B. Dateiname *.* oder *.ext</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Size limit</source>
        <translation>Größengrenze</translation>
    </message>
    <message>
        <source>Size in KB</source>
        <translation>Größe in KB</translation>
    </message>
    <message>
        <source>Date kind</source>
        <translation>Art des Datums</translation>
    </message>
    <message>
        <source>From date</source>
        <translation>Ab Datum</translation>
    </message>
    <message>
        <source>To date</source>
        <translation>Bis Datum</translation>
    </message>
    <message>
        <source>At least</source>
        <translation>Mindestens</translation>
    </message>
    <message>
        <source>At most</source>
        <translation>Höchstens</translation>
    </message>
    <message>
        <source> KB</source>
        <translation> KB</translation>
    </message>
    <message>
        <source>Date Accessed</source>
        <translation>Letzter Zugriff</translation>
    </message>
    <message>
        <source>Date Created</source>
        <translation>Erstellt am</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Press F3 to Find Next</source>
        <translation>F3 sucht weiter</translation>
    </message>
    <message>
        <source>&gt;&gt;&amp;Hide Options</source>
        <translation>&gt;&gt;&amp;Optionen ausblenden</translation>
    </message>
</context>
<context>
    <name>ornavel::CFoundTreeModel</name>
    <message>
        <source>Root</source>
        <translation>Stamm</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Completeness</source>
        <translation>Vollständigkeit</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Fundort</translation>
    </message>
    <message>
        <source>Double click file to preview</source>
        <translation>Zur Vorschau doppelklicken</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>Created %1, accessed %2</source>
        <translation>Erstellt %1, zuletzt geöffnet %2</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>overwritten</source>
        <translation>überschrieben</translation>
    </message>
    <message>
        <source>overwritten by %1</source>
        <translation>überschrieben von %1</translation>
    </message>
    <message>
        <source>reassembled (%1 pieces)</source>
        <translation>zusammengesetzt (%1 Teile)</translation>
    </message>
    <message>
        <source>cut at byte %1</source>
        <translation>abgeschnitten bei Byte %1</translation>
    </message>
    <message>
        <source>sector %1, %2 pieces</source>
        <translation>Sektor %1, %2 Teile</translation>
    </message>
    <message>
        <source>sector %1</source>
        <translation>Sektor %1</translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>Date taken</source>
        <translation>Aufnahmedatum</translation>
    </message>
    <message>
        <source>Dimensions</source>
        <translation>Abmessungen</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Kamera</translation>
    </message>
</context>
<context>
    <name>ornavel::CHelpWindow</name>
    <message>
        <source>Ornavel Help</source>
        <translation>Ornavel-Hilfe</translation>
    </message>
    <message>
        <source>Help topic</source>
        <translation>Hilfethema</translation>
    </message>
    <message>
        <source>&amp;Contents</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>&lt;h2&gt;Topic not found&lt;/h2&gt;&lt;p&gt;The help page &lt;b&gt;%1&lt;/b&gt; is not part of this build of Ornavel.&lt;/p&gt;</source>
        <translation>&lt;h2&gt;Thema nicht gefunden&lt;/h2&gt;&lt;p&gt;Die Hilfeseite &lt;b&gt;%1&lt;/b&gt; gehört nicht zu diesem Build von Ornavel.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>ornavel::CInputNameDialog</name>
    <message>
        <source>&amp;Rename</source>
        <translation>&amp;Umbenennen</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>&amp;Skip &amp;All</source>
        <translation>&amp;Alle überspringen</translation>
    </message>
    <message>
        <source>R&amp;ename All</source>
        <translation>Alle u&amp;mbenennen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>ornavel::CMainPage</name>
    <message>
        <source>Deleted</source>
        <translation>Gelöscht</translation>
    </message>
    <message>
        <source>Quick recovery of 
deleted photo, audio 
and video files.</source>
        <translation>Schnelle Wiederherstellung 
gelöschter Foto-, Audio- 
und Videodateien.</translation>
    </message>
    <message>
        <source>Formatted</source>
        <translation>Formatiert</translation>
    </message>
    <message>
        <source>Enhanced recovery of 
lost media files from 
formatted drives.</source>
        <translation>Gründliche Wiederherstellung 
verlorener Mediendateien 
von formatierten Laufwerken.</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Advanced recovery of 
lost media files from 
severely corrupted drives.</source>
        <translation>Erweiterte Wiederherstellung 
verlorener Mediendateien 
von schwer beschädigten 
Laufwerken.</translation>
    </message>
    <message>
        <source>Recover &amp;%1</source>
        <translation>Wiederherstellen: &amp;%1</translation>
    </message>
    <message>
        <source>Recover
&amp;%1</source>
        <translation>Wiederherstellen
&amp;%1</translation>
    </message>
    <message>
        <source>Recover</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>Ornavel</source>
        <translation>Ornavel</translation>
    </message>
    <message>
        <source>Recover lost photos, music and videos: choose how to look for them.</source>
        <translation>Verlorene Fotos, Musik und Videos wiederherstellen: Wählen Sie, wie danach gesucht wird.</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Werkzeuge</translation>
    </message>
    <message>
        <source>&amp;Open Recovery Session</source>
        <translation>Wiederherstellungssitzung ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open Recovery Session</source>
        <translation>Wiederherstellungssitzung öffnen</translation>
    </message>
    <message>
        <source>Recovery Session (*.srs);;All files (*)</source>
        <translation>Wiederherstellungssitzung (*.srs);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Help Manual</source>
        <translation>&amp;Handbuch</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>About Ornavel</source>
        <translation>Über Ornavel</translation>
    </message>
    <message>
        <source>&lt;h2&gt;Ornavel 0.1&lt;/h2&gt;&lt;p&gt;Recovers lost photos (camera RAW included), music and videos from disks, memory cards, USB drives and disk images.&lt;/p&gt;&lt;p&gt;It only reads the drive it recovers from.&lt;/p&gt;&lt;p&gt;Copyright 2026 The Ornavel developers.&lt;/p&gt;&lt;p&gt;Ornavel is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version. It comes with ABSOLUTELY NO WARRANTY; see &lt;a href=&quot;https://www.gnu.org/licenses/gpl-3.0.html&quot;&gt;the GNU General Public License&lt;/a&gt; for details.&lt;/p&gt;</source>
        <translation>&lt;h2&gt;Ornavel 0.1&lt;/h2&gt;&lt;p&gt;Stellt verlorene Fotos (auch Kamera-RAW), Musik und Videos von Festplatten, Speicherkarten, USB-Laufwerken und Abbilddateien wieder her.&lt;/p&gt;&lt;p&gt;Das Laufwerk, von dem es wiederherstellt, liest es nur.&lt;/p&gt;&lt;p&gt;Copyright 2026 Die Ornavel-Entwickler.&lt;/p&gt;&lt;p&gt;Ornavel ist freie Software: Sie können es unter den Bedingungen der GNU General Public License, wie von der Free Software Foundation veröffentlicht, weitergeben und/oder verändern, entweder gemäß Version 3 der Lizenz oder (nach Ihrer Wahl) jeder späteren Version. Es kommt OHNE JEDE GEWÄHRLEISTUNG; Einzelheiten in &lt;a href=&quot;https://www.gnu.org/licenses/gpl-3.0.html&quot;&gt;der GNU General Public License&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>ornavel::CPieChart</name>
    <message>
        <source>Disk space chart</source>
        <translation>Diagramm des Speicherplatzes</translation>
    </message>
    <message>
        <source>%1: %2 free, %3 selected</source>
        <translation>%1: %2 frei, %3 gewählt</translation>
    </message>
    <message>
        <source>Free after saving</source>
        <translation>Frei nach dem Speichern</translation>
    </message>
    <message>
        <source>Selected data</source>
        <translation>Gewählte Daten</translation>
    </message>
</context>
<context>
    <name>ornavel::CPreviewPane</name>
    <message>
        <source>Recover this item</source>
        <translation>Diesen Eintrag wiederherstellen</translation>
    </message>
    <message>
        <source>&amp;Previous Item</source>
        <translation>&amp;Voriger Eintrag</translation>
    </message>
    <message>
        <source>N&amp;ext Item</source>
        <translation>Nä&amp;chster Eintrag</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>No item chosen</source>
        <translation>Kein Eintrag gewählt</translation>
    </message>
    <message>
        <source>Loading the picture…</source>
        <translation>Das Bild wird geladen…</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
</context>
<context>
    <name>ornavel::CPreviewWindow</name>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Format: %2&lt;br&gt;Size: %3 (%4 bytes)&lt;br&gt;Dimensions: %5 x %6 pixels&lt;br&gt;Colour depth: %7 bits</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br&gt;Format: %2&lt;br&gt;Größe: %3 (%4 Bytes)&lt;br&gt;Abmessungen: %5 × %6 Pixel&lt;br&gt;Farbtiefe: %7 Bit</translation>
    </message>
    <message>
        <source>Preview - %1</source>
        <translation>Vorschau – %1</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stopp</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>Unable to create the preview folder %1.</source>
        <translation>Der Vorschauordner %1 lässt sich nicht anlegen.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Drive disconnected, please reconnect the drive.</source>
        <translation>Das Laufwerk wurde getrennt. Bitte das Laufwerk wieder anschließen.</translation>
    </message>
    <message>
        <source>This RAW file holds no preview image.</source>
        <translation>Diese RAW-Datei enthält kein Vorschaubild.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>embedded preview</source>
        <translation>eingebettete Vorschau</translation>
    </message>
    <message>
        <source>The image cannot be shown: %1</source>
        <translation>Das Bild lässt sich nicht anzeigen: %1</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>Ver&amp;größern</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>Ver&amp;kleinern</translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation>&amp;Originalgröße</translation>
    </message>
</context>
<context>
    <name>ornavel::CResultsPage</name>
    <message>
        <source>Recover Data</source>
        <translation>Daten wiederherstellen</translation>
    </message>
    <message>
        <source>Check the files and folders to recover</source>
        <translation>Die wiederherzustellenden Dateien und Ordner ankreuzen</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Folder View</source>
        <translation>Ordneransicht</translation>
    </message>
    <message>
        <source>Items</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Show only files whose name holds…</source>
        <translation>Nur Dateien zeigen, deren Name enthält …</translation>
    </message>
    <message>
        <source>Name filter</source>
        <translation>Namensfilter</translation>
    </message>
    <message>
        <source>The scan was stopped: these results are partial.</source>
        <translation>Der Suchlauf wurde angehalten: Diese Ergebnisse sind unvollständig.</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>H&amp;ome</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>&amp;Next</source>
        <translation>&amp;Weiter</translation>
    </message>
    <message>
        <source>Save the checked files and folders into a folder you choose</source>
        <translation>Die angekreuzten Dateien und Ordner in einen Ordner Ihrer Wahl speichern</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>S&amp;uchen</translation>
    </message>
    <message>
        <source>Find Ne&amp;xt</source>
        <translation>Weiters&amp;uchen</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Werkzeuge</translation>
    </message>
    <message>
        <source>&amp;Save Recovery Session</source>
        <translation>Wiederherstellungssitzung &amp;speichern</translation>
    </message>
    <message>
        <source>Recovery session is saved.</source>
        <translation>Die Wiederherstellungssitzung ist gespeichert.</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
    <message>
        <source>Click Here To
Recover More Files</source>
        <translation>Hier klicken, um
mehr Dateien wiederherzustellen</translation>
    </message>
    <message>
        <source>Recover More Files?</source>
        <translation>Mehr Dateien wiederherstellen?</translation>
    </message>
    <message>
        <source>View by &amp;Folder</source>
        <translation>Nach &amp;Ordnern zeigen</translation>
    </message>
    <message>
        <source>Group the found files by type, or show them in the volume&apos;s folders</source>
        <translation>Die gefundenen Dateien nach Typ gruppieren oder in den Ordnern des Datenträgers zeigen</translation>
    </message>
    <message>
        <source>Total Folder(s)  : [%1]
Total File(s)       : [%2]
Total Size          : [%3]</source>
        <translation>Ordner gesamt   : [%1]
Dateien gesamt   : [%2]
Größe gesamt     : [%3]</translation>
    </message>
    <message>
        <source>Selected Folder(s) : [%1]
Selected File(s)      : [%2]
Selected Size         : [%3]</source>
        <translation>Gewählte Ordner  : [%1]
Gewählte Dateien  : [%2]
Gewählte Größe    : [%3]</translation>
    </message>
    <message>
        <source>No items match your search</source>
        <translation>Keine Einträge passen zu Ihrer Suche</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Finding of files completed.</source>
        <translation>Die Suche nach Dateien ist abgeschlossen.</translation>
    </message>
    <message>
        <source>Ornavel</source>
        <translation>Ornavel</translation>
    </message>
    <message>
        <source>View by &amp;Type</source>
        <translation>Nach &amp;Typ zeigen</translation>
    </message>
    <message>
        <source>Switching to 
Recover Advanced</source>
        <translation>Wechsel zur 
Erweiterten Wiederherstellung</translation>
    </message>
    <message>
        <source>To save data, Check the files/folders that you want to recover and click Next.</source>
        <translation>Um Daten zu speichern, kreuzen Sie die wiederherzustellenden Dateien/Ordner an und klicken Sie auf „Weiter“.</translation>
    </message>
    <message>
        <source>No files found!</source>
        <translation>Keine Dateien gefunden!</translation>
    </message>
    <message>
        <source>Click &quot;Proceed&quot; to recover your files using &quot;Recover Advanced&quot;.</source>
        <translation>Klicken Sie auf „Fortfahren“, um Ihre Dateien mit der „Erweiterten Wiederherstellung“ wiederherzustellen.</translation>
    </message>
    <message>
        <source>&amp;Proceed</source>
        <translation>&amp;Fortfahren</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Save Recovery Session</source>
        <translation>Wiederherstellungssitzung speichern</translation>
    </message>
    <message>
        <source>Save Recovery Session (*.srs)</source>
        <translation>Wiederherstellungssitzung (*.srs)</translation>
    </message>
    <message>
        <source>Do you want to save recovery session?</source>
        <translation>Möchten Sie die Wiederherstellungssitzung speichern?</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Vorschau</translation>
    </message>
    <message>
        <source>&amp;Deselect Item</source>
        <translation>Eintrag &amp;abwählen</translation>
    </message>
    <message>
        <source>Select &amp;Item</source>
        <translation>Eintrag &amp;wählen</translation>
    </message>
    <message>
        <source>File size is too large to preview.</source>
        <translation>Die Datei ist für eine Vorschau zu groß.</translation>
    </message>
    <message>
        <source>Preview is not available for this file type</source>
        <translation>Für diesen Dateityp gibt es keine Vorschau</translation>
    </message>
    <message>
        <source>Th&amp;umbnails</source>
        <translation>Mini&amp;aturen</translation>
    </message>
    <message>
        <source>Show the found items as pictures, or as a list</source>
        <translation>Die gefundenen Einträge als Bilder oder als Liste zeigen</translation>
    </message>
    <message>
        <source>Recover more files with Recover Advanced</source>
        <translation>Mehr Dateien mit „Erweiterte Wiederherstellung“ wiederherstellen</translation>
    </message>
</context>
<context>
    <name>ornavel::CSaveMainDlg</name>
    <message>
        <source>Ornavel</source>
        <translation>Ornavel</translation>
    </message>
    <message>
        <source>No. of files saved  :</source>
        <translation>Gespeicherte Dateien :</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Fertig</translation>
    </message>
    <message>
        <source>How the save went</source>
        <translation>Wie das Speichern verlief</translation>
    </message>
    <message>
        <source>&amp;Details</source>
        <translation>&amp;Details</translation>
    </message>
    <message>
        <source>Items not saved whole</source>
        <translation>Nicht vollständig gespeicherte Einträge</translation>
    </message>
    <message>
        <source>&amp;Open folder</source>
        <translation>Ordner ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Saving the recovered files</source>
        <translation>Die wiederhergestellten Dateien werden gespeichert</translation>
    </message>
</context>
<context>
    <name>ornavel::CScanPage</name>
    <message>
        <source>Recover Deleted</source>
        <translation>Gelöschte wiederherstellen</translation>
    </message>
    <message>
        <source>Recover Formatted</source>
        <translation>Formatierte wiederherstellen</translation>
    </message>
    <message>
        <source>Recover Advanced</source>
        <translation>Erweiterte Wiederherstellung</translation>
    </message>
    <message>
        <source>No. of files found  :</source>
        <translation>Gefundene Dateien :</translation>
    </message>
    <message>
        <source>Selected Drive   :</source>
        <translation>Gewähltes Laufwerk :</translation>
    </message>
</context>
<context>
    <name>ornavel::CThumbnailGrid</name>
    <message>
        <source>Thumbnails</source>
        <translation>Miniaturansichten</translation>
    </message>
</context>
<context>
    <name>ornavel::CUdisksDrives</name>
    <message>
        <source>card reader</source>
        <translation>Kartenleser</translation>
    </message>
    <message>
        <source>SD card reader</source>
        <translation>SD-Kartenleser</translation>
    </message>
    <message>
        <source>CompactFlash reader</source>
        <translation>CompactFlash-Leser</translation>
    </message>
    <message>
        <source>Memory Stick reader</source>
        <translation>Memory-Stick-Leser</translation>
    </message>
    <message>
        <source>xD card reader</source>
        <translation>xD-Kartenleser</translation>
    </message>
    <message>
        <source>USB stick</source>
        <translation>USB-Stick</translation>
    </message>
    <message>
        <source>USB SSD</source>
        <translation>USB-SSD</translation>
    </message>
    <message>
        <source>SSD</source>
        <translation>SSD</translation>
    </message>
    <message>
        <source>USB hard disk</source>
        <translation>USB-Festplatte</translation>
    </message>
    <message>
        <source>hard disk</source>
        <translation>Festplatte</translation>
    </message>
    <message>
        <source>USB drive</source>
        <translation>USB-Laufwerk</translation>
    </message>
    <message>
        <source>removable drive</source>
        <translation>Wechseldatenträger</translation>
    </message>
    <message>
        <source>disk</source>
        <translation>Datenträger</translation>
    </message>
    <message>
        <source>%1 (loop device) — %2</source>
        <translation>%1 (Loop-Gerät) — %2</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>The authentication was dismissed.</source>
        <translation>Die Anmeldung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Whole disk: %1</source>
        <translation>Ganzer Datenträger: %1</translation>
    </message>
    <message>
        <source>%1 (mounted at %2)</source>
        <translation>%1 (eingehängt unter %2)</translation>
    </message>
    <message>
        <source>no system bus (%1)</source>
        <translation>kein Systembus (%1)</translation>
    </message>
    <message>
        <source>udisks2 handed over no descriptor for %1.</source>
        <translation>udisks2 hat für %1 keinen Deskriptor übergeben.</translation>
    </message>
    <message>
        <source>udisks2 handed over a descriptor that is not %1.</source>
        <translation>udisks2 hat einen Deskriptor übergeben, der nicht zu %1 gehört.</translation>
    </message>
    <message>
        <source>udisks2 handed over %1 open for writing; Ornavel reads a drive only read-only, so nothing was opened.</source>
        <translation>udisks2 hat %1 zum Schreiben geöffnet übergeben; Ornavel liest ein Laufwerk nur schreibgeschützt, daher wurde nichts geöffnet.</translation>
    </message>
    <message>
        <source>%1, system disk</source>
        <translation>%1, Systemdatenträger</translation>
    </message>
    <message>
        <source>%1 (%2) — %3</source>
        <translation>%1 (%2) — %3</translation>
    </message>
</context>
<context>
    <name>ornavel::CoreText</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
    <message>
        <source>Another Drive</source>
        <translation>Ein anderes Laufwerk</translation>
    </message>
    <message>
        <source>Free space</source>
        <translation>Freier Speicher</translation>
    </message>
    <message>
        <source>Do you want to stop the current process?</source>
        <translation>Möchten Sie den laufenden Vorgang beenden?</translation>
    </message>
    <message>
        <source>Disk image created successfully.</source>
        <translation>Die Abbilddatei wurde erstellt.</translation>
    </message>
    <message>
        <source>Keep the partial image to resume later?</source>
        <translation>Das unvollständige Abbild behalten, um später fortzufahren?</translation>
    </message>
    <message>
        <source>Disk image creation process is aborted.</source>
        <translation>Das Erstellen der Abbilddatei wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Destination disk does not have enough space to save disk image.
Do you still want to proceed?</source>
        <translation>Auf dem Ziellaufwerk ist nicht genug Platz für die Abbilddatei.
Möchten Sie trotzdem fortfahren?</translation>
    </message>
    <message>
        <source>Drive disconnected, please reconnect the drive.</source>
        <translation>Das Laufwerk wurde getrennt. Bitte das Laufwerk wieder anschließen.</translation>
    </message>
    <message>
        <source>Saving process Aborted.</source>
        <translation>Das Speichern wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Memory Exception</source>
        <translation>Speicherfehler</translation>
    </message>
    <message>
        <source>Invalid save scan file</source>
        <translation>Ungültige gespeicherte Suchlaufdatei</translation>
    </message>
    <message>
        <source>Failed to Open Recovery Session(.srs)</source>
        <translation>Die Wiederherstellungssitzung (.srs) ließ sich nicht öffnen</translation>
    </message>
    <message>
        <source>This is an invalid Open Recovery Session(.srs) file</source>
        <translation>Dies ist keine gültige Wiederherstellungssitzung (.srs)</translation>
    </message>
    <message>
        <source>Invalid Saved Recovery Session(.srs) File</source>
        <translation>Ungültige gespeicherte Wiederherstellungssitzung (.srs)</translation>
    </message>
    <message>
        <source>Selected destination drive does not have enough free disk space</source>
        <translation>Auf dem gewählten Ziellaufwerk ist nicht genug Speicherplatz frei</translation>
    </message>
    <message>
        <source>You cannot save data to the same drive from where you are recovering.

Please select another destination location to save data</source>
        <translation>Sie können keine Daten auf das Laufwerk speichern, von dem Sie wiederherstellen.

Bitte wählen Sie einen anderen Zielort zum Speichern der Daten</translation>
    </message>
    <message>
        <source>Selected saving path is too long to proceed.
Please select another location to continue saving.</source>
        <translation>Der gewählte Speicherpfad ist zu lang.
Bitte wählen Sie einen anderen Ort, um mit dem Speichern fortzufahren.</translation>
    </message>
    <message>
        <source>File Rename</source>
        <translation>Datei umbenennen</translation>
    </message>
    <message>
        <source>Existing Name :</source>
        <translation>Vorhandener Name :</translation>
    </message>
    <message>
        <source>New Name :</source>
        <translation>Neuer Name :</translation>
    </message>
    <message>
        <source>A file/ folder cannot contain following special characters:
\/ : * ? &quot; &lt; &gt; | </source>
        <translation>Ein Datei- oder Ordnername darf diese Sonderzeichen nicht enthalten:
\/ : * ? &quot; &lt; &gt; | </translation>
    </message>
    <message>
        <source>name too long to save, please enter new name.</source>
        <translation>Der Name ist zum Speichern zu lang, bitte einen neuen Namen eingeben.</translation>
    </message>
    <message>
        <source>name already exists, please enter new name.</source>
        <translation>Der Name ist schon vorhanden, bitte einen neuen Namen eingeben.</translation>
    </message>
    <message>
        <source>The Maximum log file size reached. Hence, truncated</source>
        <translation>Die Protokolldatei hat ihre Höchstgröße erreicht und wurde deshalb gekürzt</translation>
    </message>
    <message>
        <source>Enter the destination location to save data...</source>
        <translation>Den Zielort zum Speichern der Daten eingeben …</translation>
    </message>
    <message>
        <source>Physical Drives</source>
        <translation>Physische Laufwerke</translation>
    </message>
    <message>
        <source>Logical Drives</source>
        <translation>Logische Laufwerke</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
</context>
<context>
    <name>ornavel::PageButtons</name>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>H&amp;ome</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>&amp;Resume</source>
        <translation>&amp;Fortsetzen</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stopp</translation>
    </message>
</context>
<context>
    <name>ornavel::ProgressFigures</name>
    <message>
        <source>preparing...</source>
        <translation>wird vorbereitet …</translation>
    </message>
    <message>
        <source>Completed        :</source>
        <translation>Erledigt          :</translation>
    </message>
    <message>
        <source>Time Remaining :</source>
        <translation>Verbleibende Zeit :</translation>
    </message>
</context>
<context>
    <name>ornavel::Startup</name>
    <message>
        <source>Ornavel already running.
Please exit the running instance &amp; try again.</source>
        <translation>Ornavel läuft bereits.
Bitte beenden Sie das laufende Programm und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Unable to launch Ornavel</source>
        <translation>Ornavel lässt sich nicht starten</translation>
    </message>
    <message>
        <source>The JPEG and TIFF image readers are missing (install qt6-image-formats-plugins); previews of those files cannot be shown.</source>
        <translation>Die Leseprogramme für JPEG und TIFF fehlen (qt6-image-formats-plugins installieren); Vorschauen dieser Dateien können nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
</TS>
