/*
 * Flattens a modal state into strings in a fixed order: groups, single words, axes, then the
 * lost-position and obstacle fields. The list has the same length for each state, so two lists
 * compare index by index.
 */
#include "tests/support/ModalText.h"

QStringList EtatEtLignes(const TEtatModal& etat) {
    QStringList lignes;
    for (int g = 0; g < int(TGroupe::Nombre); ++g)
        lignes << QString("%1@%2")
                      .arg(QString::fromLatin1(etat.groupe(TGroupe(g)).code))
                      .arg(etat.groupe(TGroupe(g)).ligne);
    for (const TValeurModale* v :
         {&etat.avance, &etat.vitesse, &etat.hauteur, &etat.diametre, &etat.cycleR, &etat.cycleQ,
          &etat.cycleP, &etat.cycleZ, &etat.outil, &etat.outilSuivant, &etat.plafond,
          &etat.decalageLigne, &etat.contour})
        lignes << QString("%1@%2").arg(QString::fromLatin1(v->code)).arg(v->ligne);
    // Seventeen significant digits tell any two different finite doubles apart, so even a last-bit
    // drift shows.
    for (int axe = 0; axe < TEtatModal::kAxes; ++axe)
        lignes << QString("%1 %2 shift %3")
                      .arg(TEtatModal::kNomsAxes[axe])
                      .arg(etat.position[size_t(axe)], 0, 'g', 17)
                      .arg(etat.decalage[size_t(axe)], 0, 'g', 17);
    lignes << QString("lost %1; %2 line %3")
                  .arg(etat.positionPerdue)
                  .arg(etat.obstacle)
                  .arg(etat.obstacleLigne);
    return lignes;
}
