object Components: TPoolTemplate
  Caption = '$TITLE$ Setup'
  ClientWidth = 497
  ClientHeight = 360
  Color = clBtnFace
  Font.Name = 'Segoe UI'
  Font.Height = -12
  PixelsPerInch = 96
  object Header: TPanel
    Left = 0
    Top = 0
    Width = 497
    Height = 58
    Color = clWhite
    BevelOuter = bvNone
    object Title: TLabel
      Left = 20
      Top = 11
      Width = 400
      Height = 18
      Caption = 'Components'
      Font.Height = -13
      Font.Style = [fsBold]
    end
    object Subtitle: TLabel
      Left = 32
      Top = 32
      Width = 400
      Height = 16
      Caption = 'Choose the parts of $TITLE$ to install.'
    end
    object Logo: TImage
      Left = 445
      Top = 13
      Width = 32
      Height = 32
      Picture.Data = {
      0954506E67496D61676589504E470D0A1A0A0000000D49484452000000200000
      00200806000000737A7AF4000002EC4944415458C3CD974F4C135110C6BF1A4C
      2D69235D625120014430445B20C5031A9146080712C271B9D06A3811C5832435
      EA850BB107138D84C4C4846E0F522F860B5E0A81A891C410C01A83F2C7B2078B
      D4B0203454E2010FEDB6FBDAEEBE155B706E336FFABEDF7BB39DDD010ED934E9
      8225766F25804E002C80F27FD45806E005E0E139764111A0C4EED5011804E0C8
      D281DD00BA798E8DA400C4C43F66E0C46A6EC42C421C912C0C1E8038621A83C4
      0DC46AFEE500C4A57696E7D805F1063A0F583CAE9913735835BF68AA2944BFA3
      0EA63C5DCA5A683382BBDC34C6E782D8DB5305C002B82F0228D6DEA8D782BBDD
      004B19239B63CAD3E1D9ADCBF00704D81FBEC646789706500E900F615A630C5A
      CC0EB42B8A4BCD52C66076A01D46BD56557E8ED2A24603787AAFA4C4FD0101EE
      B1457C177670D2980B7B7305AA93003DBD0D68EBF351CBA10870B5A608E74B8C
      44ACC33581A9F910117BF96E05F555260C3B6DF198B99441536D117C33DF1401
      144BE0BA7E812A2EDAD47C081D0F268858BFBD0E34930530EAB5C83724EAE80F
      08B2E27188CF217CF82AC4FD13C78FED1FA0303F97F0DDBE45EA6600E01E5B50
      95470530E88E12FEAAB0A36AC35521A22A8F0AB01DF94DF8A7985CEA66D13C9D
      AA3C2A40709D3CB1A3B942D5868EA6CACC006C8477B1BE95E866963206F55526
      C5CD5AACC5A83E9DE8073F7EFEDA3F00003887DE13FEB0D3868B32102DD6623C
      BD798988DDE3A6A9008A8D687C2E884FFC06CE499AD173A74D55270480C5E016
      1540FC1E906D988C418B9927EDD48DE4ACD1398A95B570DA359E6335D49791B0
      BD8BDA1B23F007045A6A5A9B74B5A2B4402FBB4E0500A20F645B9F0F5D8FDE20
      B499FE7F1EDA8CA0EBF15BD8EEBCFA2B08B1044BC8E0F76069811E93AED6D4B8
      E385D45DE639F68C7803DE4C8903C0CA5A188DCE512266ED19494EF302891278
      3209900C61ED19217A8A54533A170C217B0349B2B9798EBD26BD0100E8467468
      C8B62DC7B44000C4261533A2E353D64E0EC95404FC07C3E9A1DB1FCB97EEBE60
      C490DD0000000049454E44AE426082}
    end
  end
  object HeaderLine: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
  end
  object Tree: TTreeView
    Left = 20
    Top = 72
    Width = 260
    Height = 226
    Tag = 1
  end
  object DescriptionBox: TGroupBox
    Left = 292
    Top = 66
    Width = 185
    Height = 150
    Caption = 'Description'
    object Description: TStaticText
      Left = 10
      Top = 20
      Width = 165
      Height = 120
      Tag = 2
    end
  end
  object RequiredCaption: TLabel
    Left = 292
    Top = 228
    Width = 100
    Height = 16
    Caption = 'Space required:'
  end
  object Required: TStaticText
    Left = 394
    Top = 228
    Width = 96
    Height = 16
    Tag = 4
  end
  object AvailableCaption: TLabel
    Left = 292
    Top = 250
    Width = 100
    Height = 16
    Caption = 'Space available:'
  end
  object Available: TStaticText
    Left = 394
    Top = 250
    Width = 96
    Height = 16
    Tag = 5
  end
  object FooterLine: TBevel
    Left = 0
    Top = 310
    Width = 497
    Height = 2
  end
  object Brand: TLabel
    Left = 12
    Top = 328
    Width = 150
    Height = 15
    Caption = 'Quorvane'
    Enabled = False
  end
  object Back: TButton
    Left = 236
    Top = 323
    Width = 80
    Height = 26
    Caption = '< &Back'
    Tag = 2
  end
  object Next: TButton
    Left = 316
    Top = 323
    Width = 80
    Height = 26
    Caption = '&Next >'
    Tag = 1
    Default = True
  end
  object Cancel: TButton
    Left = 406
    Top = 323
    Width = 80
    Height = 26
    Caption = 'Cancel'
    Tag = 3
  end
end
