-- Demo users: administrator / admin, ion / ion123; maria logs in by her system identity (the
-- set-up script writes it into WindowsUsers) or with an empty password; dan is inactive.
update _Utilizator set Parola = fnPasswordHash('admin'), SchimbaParola = 0 where IdPersoana = 1;

insert into _Persoana (IdPersoana, Nume, IsActiv, NivAccesConta) values
    (2, 'Popescu Ion', 1, 10),
    (3, 'Ionescu Maria', 1, 10),
    (4, 'Georgescu Dan', 0, 10);
insert into _Utilizator (IdPersoana, NumeUtilizator, Parola, Limba, WindowsUsers) values
    (2, 'ion', fnPasswordHash('ion123'), 'RO', null),
    (3, 'maria', null, 'RO', null),
    (4, 'dan', fnPasswordHash('dan123'), 'RO', null);
insert into _GrupXUtilizator (IdGrup, IdPersoana, AlegereLocatie, IdSpatiu) values
    (2, 2, 0, 1), (2, 3, 0, 1), (2, 4, 0, 1);
